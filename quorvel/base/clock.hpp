// The one clock the system reads, settable in tests, and the timestamp texts it writes.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace quorvel::clock {

using TimePoint = std::chrono::system_clock::time_point;

// Now, or the time that tests have set.
TimePoint now();

// Tests fix the clock with a time point, and release it with std::nullopt.
void set_now_for_testing(std::optional<TimePoint> fixed);

// Local time as YYYY-MM-DDTHH:MM:SS, plus .ffffff only when the microseconds are not zero.
std::string iso_timestamp(TimePoint at);
std::string iso_timestamp();

// Local date as YYYY-MM-DD.
std::string today();

// Wall-clock seconds since the epoch, with a fraction.
double wall_seconds();

}  // namespace quorvel::clock

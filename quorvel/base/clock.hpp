// The clock the state store reads, passed in where time is stamped (tests pass a fixed one), and
// the timestamp texts it writes.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace quorvel::clock {

using TimePoint = std::chrono::system_clock::time_point;

// What tells the time: a function answering now. Managers that stamp times take one.
using Clock = std::function<TimePoint()>;

// The system clock's now; the default Clock.
TimePoint now();

// Local time as YYYY-MM-DDTHH:MM:SS, plus .ffffff only when the microseconds are not zero.
std::string iso_timestamp(TimePoint at);
std::string iso_timestamp();

// Local date as YYYY-MM-DD.
std::string today(TimePoint at);
std::string today();

// Wall-clock seconds since the epoch, with a fraction.
double wall_seconds();

}  // namespace quorvel::clock

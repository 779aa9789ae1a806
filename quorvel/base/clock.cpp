/*
 * Turns system-clock time points into local-time texts: a timestamp that carries microseconds only
 * when there are any, and a date. Wall seconds come back as a double, and each text function also
 * has a form that reads now().
 */
#include "quorvel/base/clock.hpp"

#include <cstdio>
#include <ctime>

namespace quorvel::clock {
namespace {
std::tm local_tm(TimePoint at) {
  // Floors to whole seconds before converting, and localtime_r fills a tm the caller owns rather
  // than shared static storage.
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(at));
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}
}  // namespace

TimePoint now() { return std::chrono::system_clock::now(); }

std::string iso_timestamp(TimePoint at) {
  const auto secs = std::chrono::floor<std::chrono::seconds>(at);
  // Flooring keeps this remainder in [0, 1 s) even before the epoch. For example, 12:00:00.25
  // gives 250000, printed as .250000, and an exact second prints no fraction.
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at - secs).count();
  const std::tm tm = local_tm(secs);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = buf;
  if (micros != 0) {
    std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(micros));
    out += buf;
  }
  return out;
}

std::string iso_timestamp() { return iso_timestamp(now()); }

std::string today() { return today(now()); }

std::string today(TimePoint at) {
  const std::tm tm = local_tm(std::chrono::floor<std::chrono::seconds>(at));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

double wall_seconds() { return std::chrono::duration<double>(now().time_since_epoch()).count(); }

}  // namespace quorvel::clock

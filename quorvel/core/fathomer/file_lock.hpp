// The deep-dive lock: a lock file beside the data file whose existence means "held", so that
// several processes can take turns reading, merging and rewriting one data file. Internal to
// fathomer; deep_dive_scan is its one user.
//
// The lock file holds the wall-clock time it was taken (seconds since the epoch, decimal text
// with a fraction, no line break). Nothing reads it back: the age of a lock is its file's
// modification time.
#pragma once

#include <sys/types.h>

#include <concepts>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "quorvel/base/errors.hpp"
#include "quorvel/core/constants/constants.hpp"

namespace quorvel::core::fathomer {

// Not a duration type: a number of seconds that remembers whether it was given as a whole
// number, so that the time-out message shows it as it was given: 30 as "30", 30.0 as "30.0".
class SecondsAsGiven {
 public:
  template <std::integral T>
  constexpr SecondsAsGiven(T whole) noexcept  // NOLINT(google-explicit-constructor): a number is a time span
      : value_(static_cast<double>(whole)), whole_(static_cast<std::int64_t>(whole)), integral_(true) {}
  template <std::floating_point T>
  constexpr SecondsAsGiven(T value) noexcept  // NOLINT(google-explicit-constructor)
      : value_(static_cast<double>(value)) {}

  constexpr double value() const noexcept { return value_; }
  // The whole number as given, else the float's text as format_float writes it.
  std::string text() const;

 private:
  double value_;
  std::int64_t whole_ = 0;
  bool integral_ = false;
};

// The three timings of one acquisition. The defaults are the package constants; tests shorten them.
struct LockTimings {
  SecondsAsGiven timeout = constants::LOCK_TIMEOUT_SECONDS;          // give up after this
  double retry_interval = constants::LOCK_RETRY_INTERVAL_SECONDS;    // pause while someone holds it
  double stale_threshold = constants::STALE_LOCK_THRESHOLD_SECONDS;  // older than this: abandoned
};

// The wall clock (seconds since the epoch, with a fraction) and the pause that an acquisition
// uses. Tests pass a clock whose pause only advances its time.
struct LockClock {
  std::function<double()> now;
  std::function<void(double seconds)> sleep;

  static LockClock system();
};

// The lock was not had within the time-out. The message is the one users see:
// "Could not acquire lock on <path> within <timeout>s. Another process may be running deep_dive_scan."
class TimeoutError : public Error {
 public:
  using Error::Error;
  ~TimeoutError() override;
};

// The lock file's identity: what a process compares before it removes a lock file, so that it
// never removes a file that another process created in the meantime.
struct LockFileId {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
};

// A held lock: the path and the identity of the file this process created.
struct HeldLock {
  std::filesystem::path path;
  LockFileId id;
};

// Takes the lock at `lock_path`, creating its missing parent folders. Retries while a fresh lock
// file stands there; removes a stale one (only while it is still the very file found stale) and
// retries at once. A lock file is stale when its modification time lies more than the stale
// threshold behind the clock, or more than the threshold ahead of it (the clock was set back);
// one a little ahead is waited for like a fresh one. Every failed round tests the time-out, so the
// loop ends.
// Raises TimeoutError after the time-out, FileSystemError for any other failure (a parent path
// that is a file, a lock path that cannot be examined, a stale lock file that cannot be removed).
HeldLock acquire_file_lock(const std::filesystem::path& lock_path, const LockTimings& timings = {},
                           const LockClock& clock = LockClock::system());

// Removes the lock file when it is still the one `held` names; a lock file that is gone, or that
// another process made after breaking this one as stale, is left alone. Raises FileSystemError
// when the file cannot be examined or removed.
void release_file_lock(const HeldLock& held);

// Removes the file at `lock_path` when it is still the file `expected` names (device, inode and
// modification time); true when it removed it. A file that is gone or another file is left
// alone. Raises FileSystemError when the path cannot be examined or the file cannot be removed.
bool remove_lock_file_if(const std::filesystem::path& lock_path, const LockFileId& expected);

// The scoped guard: acquires the lock, runs `block` once, and releases the lock however the block
// ends. An error of the block passes on after the release; an error of the release passes on in
// its place. Raises what acquire_file_lock raises, without running the block.
void _file_lock(const std::filesystem::path& lock_path, const std::function<void()>& block,
                const LockTimings& timings = {}, const LockClock& clock = LockClock::system());

}  // namespace quorvel::core::fathomer

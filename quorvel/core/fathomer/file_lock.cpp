#include "quorvel/core/fathomer/file_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "quorvel/base/clock.hpp"
#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/termination.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/utils/utils.hpp"

namespace quorvel::core::fathomer {
namespace fs = std::filesystem;
namespace {

double seconds_of(const timespec& at) { return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) / 1e9; }

// The modification time tells a new file from an old one whose inode number was reused.
bool same_file(const struct stat& st, const LockFileId& id) {
  return st.st_dev == id.device && st.st_ino == id.inode && st.st_mtim.tv_sec == id.modified.tv_sec &&
         st.st_mtim.tv_nsec == id.modified.tv_nsec;
}

LockFileId id_of(const struct stat& st) { return {.device = st.st_dev, .inode = st.st_ino, .modified = st.st_mtim}; }

void create_parent(const fs::path& lock_path) {
  // A file where a folder should be raises here; it would otherwise read as "the lock is taken"
  // for ever.
  if (lock_path.has_parent_path()) utils::make_folders(lock_path.parent_path());
}

// One exclusive creation; true when this process now holds the lock. The lock is noted for the
// termination handler in the same step, so a signal never finds it made and not yet noted.
bool try_create(const fs::path& lock_path, const LockClock& clock, HeldLock& held) {
  const termination::Deferred deferred;
  const int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw_path_error(errno, lock_path);
  }
  struct stat st {};
  const std::string stamp = format_float(clock.now());
  int error = write_all(fd, stamp) && ::fstat(fd, &st) == 0 ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    // Left in place, a lock file nobody holds would stop every run until it turned stale.
    ::unlink(lock_path.c_str());
    throw_path_error(error, lock_path);
  }
  held = HeldLock{.path = lock_path, .id = id_of(st)};
  termination::note_lock_file(lock_path.c_str(), st.st_dev, st.st_ino, st.st_mtim);
  return true;
}

}  // namespace

bool remove_lock_file_if(const fs::path& lock_path, const LockFileId& expected) {
  struct stat st {};
  if (::lstat(lock_path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    throw_path_error(errno, lock_path);
  }
  if (!same_file(st, expected)) return false;
  if (::unlink(lock_path.c_str()) != 0) {
    if (errno == ENOENT) return false;
    throw_path_error(errno, lock_path);
  }
  return true;
}

TimeoutError::~TimeoutError() = default;

std::string SecondsAsGiven::text() const {
  if (integral_) return std::to_string(whole_);
  return format_float(value_);
}

LockClock LockClock::system() {
  return {.now = [] { return clock::wall_seconds(); },
          .sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }};
}

HeldLock acquire_file_lock(const fs::path& lock_path, const LockTimings& timings, const LockClock& clock) {
  const double start = clock.now();
  HeldLock held;
  for (;;) {
    create_parent(lock_path);
    if (try_create(lock_path, clock, held)) return held;

    const double now = clock.now();
    struct stat st {};
    const bool vanished = ::lstat(lock_path.c_str(), &st) != 0;
    if (vanished && errno != ENOENT) throw_path_error(errno, lock_path);
    // Tested on every failed round, also before the immediate retries, so no road loops for ever.
    if (now - start > timings.timeout.value()) {
      throw TimeoutError("Could not acquire lock on " + path_text(lock_path) + " within " + timings.timeout.text() +
                         "s. Another process may be running deep_dive_scan.");
    }
    if (vanished) continue;
    // A lock dated further ahead than the threshold was not made by a live holder on this clock
    // (the clock was set back, a backup restored); waiting would never make it old enough.
    const double age = now - seconds_of(st.st_mtim);
    if (age > timings.stale_threshold || -age > timings.stale_threshold) {
      remove_lock_file_if(lock_path, id_of(st));
      continue;
    }
    clock.sleep(timings.retry_interval);
  }
}

void release_file_lock(const HeldLock& held) {
  const termination::Deferred deferred;
  termination::forget_lock_file();
  // When this lock was broken as stale and another process holds the lock now, the file at the
  // path is that process's: it stays.
  remove_lock_file_if(held.path, held.id);
}

void _file_lock(const fs::path& lock_path, const std::function<void()>& block, const LockTimings& timings,
                const LockClock& clock) {
  const HeldLock held = acquire_file_lock(lock_path, timings, clock);
  try {
    block();
  } catch (...) {
    release_file_lock(held);
    throw;
  }
  release_file_lock(held);
}

}  // namespace quorvel::core::fathomer

#include "quorvel/core/state/state_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "quorvel/base/errors.hpp"
#include "test_files.hpp"

namespace quorvel::core::state {
namespace {
namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A child process that takes the folder's lock and then waits to be killed.
pid_t hold_in_child(const fs::path& folder) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    const char byte = locked ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  (void)!::read(ready[0], &byte, 1);
  ::close(ready[0]);
  ::close(ready[1]);
  return byte == 'y' ? pid : -1;
}

TEST(StateLock, WaitsForAHolderAndIsFreeOnceTheHolderDies) {
  const testing::TempDir tmp;
  const pid_t holder = hold_in_child(tmp.path());
  ASSERT_GT(holder, 0);
  try {
    const StateLock lock(tmp.path(), milliseconds(50));
    ADD_FAILURE() << "locked while another process holds the lock";
  } catch (const FileSystemError& e) {
    EXPECT_NE(std::string(e.what()).find("'" + tmp.path().string() + "' locked"), std::string::npos) << e.what();
  }
  // Killed, the holder keeps nothing: no stale lock to clean up.
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_NO_THROW(StateLock(tmp.path(), milliseconds(50)));
}

TEST(StateLock, NestsInOneThreadAndTakesNothingForAMissingFolder) {
  const testing::TempDir tmp;
  const StateLock outer(tmp.path(), milliseconds(50));
  EXPECT_NO_THROW(StateLock(tmp.path(), milliseconds(50)));
  EXPECT_NO_THROW(StateLock(tmp / "missing", milliseconds(50)));
}

}  // namespace
}  // namespace quorvel::core::state

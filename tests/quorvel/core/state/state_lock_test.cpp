#include "quorvel/core/state/state_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "quorvel/base/errors.hpp"
#include "test_files.hpp"
#include "testing/kit/error_text.hpp"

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
  const std::string what =
      testing::error_text<FileSystemError>([&] { const StateLock lock(tmp.path(), milliseconds(50)); });
  EXPECT_NE(what.find("'" + tmp.path().string() + "' locked"), std::string::npos) << what;
  // Killed, the holder keeps nothing: no stale lock to clean up.
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_NO_THROW(StateLock(tmp.path(), milliseconds(50)));
}

// Threads of one process are held off as other processes are: only the thread that holds the lock
// may nest in it.
TEST(StateLock, AnotherThreadWaitsForTheHolder) {
  const testing::TempDir tmp;
  std::promise<void> locked;
  std::promise<void> release;
  std::thread holder([&] {
    const StateLock lock(tmp.path(), milliseconds(50));
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  const std::string what =
      testing::error_text<FileSystemError>([&] { const StateLock lock(tmp.path(), milliseconds(50)); });
  EXPECT_NE(what.find("'" + tmp.path().string() + "' locked"), std::string::npos) << what;
  release.set_value();
  holder.join();
  EXPECT_NO_THROW(StateLock(tmp.path(), milliseconds(50)));
}

// Read, pause, write back one more: without the lock, threads would overwrite each other's counts.
TEST(StateLock, ThreadsUpdatingOneFolderLoseNoUpdate) {
  const testing::TempDir tmp;
  const fs::path counter = tmp.write("count", "0");
  constexpr int THREADS = 4;
  constexpr int EACH = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < EACH; ++i) {
        const StateLock lock(tmp.path(), std::chrono::seconds(30));
        const int count = std::atoi(read_file(counter).c_str());  // a torn file reads as 0
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        testing::write_file(counter, std::to_string(count + 1));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(read_file(counter), std::to_string(THREADS * EACH));
}

TEST(StateLock, NestsInOneThreadAndTakesNothingForAMissingFolder) {
  const testing::TempDir tmp;
  const StateLock outer(tmp.path(), milliseconds(50));
  EXPECT_NO_THROW(StateLock(tmp.path(), milliseconds(50)));
  EXPECT_NO_THROW(StateLock(tmp / "missing", milliseconds(50)));
}

}  // namespace
}  // namespace quorvel::core::state

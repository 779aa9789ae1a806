// The deep-dive lock file: acquisition, the stale rule, the time-out and its text, release, and
// the identity checks that keep a process from removing a lock that is not its own. Times are
// driven by a clock whose pause only advances it; lock-file ages by setting modification times.
#include "quorvel/core/fathomer/file_lock.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "quorvel/base/clock.hpp"
#include "quorvel/base/termination.hpp"
#include "testing/kit/error_text.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel::core::fathomer {
namespace {

namespace fs = std::filesystem;
using ::quorvel::testing::TempDir;

// Starts at the real time, so that fresh files are fresh; each pause only moves it on.
struct FakeClock {
  double now = clock::wall_seconds();
  int pauses = 0;
  std::function<void()> on_pause;

  LockClock clock() {
    return {.now = [this] { return now; },
            .sleep =
                [this](double seconds) {
                  now += seconds;
                  ++pauses;
                  if (on_pause) on_pause();
                }};
  }
};

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void set_age(const fs::path& path, double seconds) {
  const auto then = fs::file_time_type::clock::now() -
                    std::chrono::duration_cast<fs::file_time_type::duration>(std::chrono::duration<double>(seconds));
  fs::last_write_time(path, then);
}

class FileLockTest : public ::testing::Test {
 protected:
  TempDir temp;
  fs::path lock = temp / "data" / "deep-dive-patterns.lock";
  FakeClock fake;
};

TEST_F(FileLockTest, TakesAFreeLockAtOnceCreatingFoldersAndReleasesIt) {
  const fs::path nested = temp / "a" / "b" / "x.lock";
  bool ran = false;
  _file_lock(
      nested,
      [&] {
        ran = true;
        const std::string stamp = read(nested);
        EXPECT_NEAR(std::stod(stamp), fake.now, 1e-3) << stamp;
        EXPECT_NE(stamp.find('.'), std::string::npos) << stamp;
        EXPECT_EQ(stamp.find('\n'), std::string::npos);
      },
      {}, fake.clock());
  EXPECT_TRUE(ran);
  EXPECT_EQ(fake.pauses, 0);
  EXPECT_FALSE(fs::exists(nested));
  EXPECT_TRUE(fs::is_directory(temp / "a" / "b"));
}

TEST_F(FileLockTest, FreshForeignLockTimesOutWithTheTimeoutAsGiven) {
  struct Row {
    const char* name;
    SecondsAsGiven timeout;
    const char* shown;
  };
  const Row rows[] = {{"default", LockTimings{}.timeout, "30"},
                      {"whole", SecondsAsGiven(2), "2"},
                      {"fractional", SecondsAsGiven(2.0), "2.0"},
                      {"half", SecondsAsGiven(0.5), "0.5"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    temp.write("data/deep-dive-patterns.lock", "1.5");
    FakeClock clock;
    bool ran = false;
    EXPECT_EQ(::quorvel::testing::error_text<TimeoutError>([&] {
                _file_lock(
                    lock, [&] { ran = true; }, {.timeout = row.timeout}, clock.clock());
              }),
              "Could not acquire lock on " + lock.string() + " within " + row.shown +
                  "s. Another process may be running deep_dive_scan.");
    EXPECT_FALSE(ran);
    EXPECT_EQ(read(lock), "1.5") << "the foreign lock stays";
    // Strictly greater: it gives up on the first round past the time-out, not before.
    EXPECT_GT(clock.pauses * 0.1, row.timeout.value() - 0.11);
    EXPECT_LT(clock.pauses * 0.1, row.timeout.value() + 0.21);
  }
}

TEST_F(FileLockTest, RelativeLockPathIsShownAsGiven) {
  ::quorvel::testing::ScopedCwd cwd(temp.path());
  temp.write("out/x.lock", "1.0");
  EXPECT_EQ(::quorvel::testing::error_text<TimeoutError>([&] {
              _file_lock(
                  "./out//x.lock", [] {}, {.timeout = 0}, fake.clock());
            }),
            "Could not acquire lock on out/x.lock within 0s. Another process may be running "
            "deep_dive_scan.");
}

TEST_F(FileLockTest, TimeoutTextIsTheFloatsUsualText) {
  struct Row {
    const char* name;
    SecondsAsGiven timeout;
    const char* shown;
  };
  // Fixed notation from 1e-4 up to 1e16, the exponent form outside: never "1e-04" for 0.0001.
  const Row rows[] = {{"small fraction", SecondsAsGiven(0.0001), "0.0001"},
                      {"large whole float", SecondsAsGiven(1e15), "1000000000000000.0"},
                      {"beyond fixed notation", SecondsAsGiven(1e16), "1e+16"},
                      {"tiny", SecondsAsGiven(0.00001), "1e-05"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.timeout.text(), row.shown);
  }
}

TEST_F(FileLockTest, FileSystemErrorsShowThePathLikeTheTimeOut) {
  ::quorvel::testing::ScopedCwd cwd(temp.path());
  temp.write("blocker", "x");
  try {
    _file_lock(
        "./blocker//x.lock", [] {}, {}, fake.clock());
    ADD_FAILURE() << "acquired under a file";
  } catch (const FileSystemError& e) {
    EXPECT_EQ(std::string(e.what()), "[Errno 20] Not a directory: 'blocker'");
  }
}

TEST_F(FileLockTest, StaleLockIsTakenOverWithoutAPause) {
  temp.write("data/deep-dive-patterns.lock", "1.0");
  set_age(lock, 121);
  bool ran = false;
  _file_lock(
      lock,
      [&] {
        ran = true;
        EXPECT_NE(read(lock), "1.0");
      },
      {}, fake.clock());
  EXPECT_TRUE(ran);
  EXPECT_EQ(fake.pauses, 0);
  EXPECT_FALSE(fs::exists(lock));
}

TEST_F(FileLockTest, StaleThresholdDecidesBetweenWaitingAndTakingOver) {
  temp.write("data/deep-dive-patterns.lock", "1.0");
  set_age(lock, 5);
  EXPECT_THROW(_file_lock(
                   lock, [] {}, {.timeout = 1, .stale_threshold = 60}, fake.clock()),
               TimeoutError);
  set_age(lock, 61);
  EXPECT_NO_THROW(_file_lock(
      lock, [] {}, {.timeout = 1, .stale_threshold = 60}, fake.clock()));
}

TEST_F(FileLockTest, ALockDatedAheadIsStaleOnlyPastTheThreshold) {
  // The clock was set back, or a backup restored: a lock dated far ahead would never grow old.
  struct Row {
    const char* name;
    double age;
    bool taken;
  };
  const Row rows[] = {{"a day ahead", -86400, true}, {"a few seconds ahead", -5, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    temp.write("data/deep-dive-patterns.lock", "1.0");
    set_age(lock, row.age);
    FakeClock clock;
    bool ran = false;
    const auto take = [&] {
      _file_lock(
          lock, [&] { ran = true; }, {.timeout = 1, .stale_threshold = 60}, clock.clock());
    };
    if (row.taken) {
      EXPECT_NO_THROW(take());
      EXPECT_EQ(clock.pauses, 0);
      EXPECT_FALSE(fs::exists(lock));
    } else {
      EXPECT_THROW(take(), TimeoutError);
      EXPECT_EQ(read(lock), "1.0") << "the lock stays";
    }
    EXPECT_EQ(ran, row.taken);
  }
}

TEST_F(FileLockTest, LockReleasedDuringThePauseIsTaken) {
  temp.write("data/deep-dive-patterns.lock", "1.0");
  fake.on_pause = [&] {
    if (fake.pauses == 3) fs::remove(lock);
  };
  bool ran = false;
  _file_lock(
      lock, [&] { ran = true; }, {}, fake.clock());
  EXPECT_TRUE(ran);
  EXPECT_EQ(fake.pauses, 3);
}

TEST_F(FileLockTest, ErrorOfTheBlockPassesAfterTheRelease) {
  EXPECT_THROW(_file_lock(
                   lock, [] { throw std::runtime_error("boom"); }, {}, fake.clock()),
               std::runtime_error);
  EXPECT_FALSE(fs::exists(lock));
  // Someone removed the lock while it was held: the release does not mind.
  EXPECT_NO_THROW(_file_lock(
      lock, [&] { fs::remove(lock); }, {}, fake.clock()));
}

TEST_F(FileLockTest, ReleaseLeavesTheNextHoldersLock) {
  // This holder was slow: its lock was broken as stale and another process took the lock.
  _file_lock(
      lock,
      [&] {
        fs::remove(lock);
        temp.write("data/deep-dive-patterns.lock", "next holder");
      },
      {}, fake.clock());
  EXPECT_EQ(read(lock), "next holder");
}

LockFileId id_at(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return {.device = st.st_dev, .inode = st.st_ino, .modified = st.st_mtim};
}

TEST_F(FileLockTest, OnlyTheFileFoundIsRemoved) {
  // Two processes found the same stale lock; the other one removed it and took the lock before
  // this one got to its removal: the new lock must stay. Likewise a file whose inode number was
  // reused, told apart by its modification time.
  temp.write("data/deep-dive-patterns.lock", "old");
  set_age(lock, 500);
  const LockFileId found = id_at(lock);

  fs::remove(lock);
  temp.write("data/deep-dive-patterns.lock", "new holder");
  EXPECT_FALSE(remove_lock_file_if(lock, found));
  EXPECT_EQ(read(lock), "new holder");

  LockFileId same_inode_other_time = id_at(lock);
  same_inode_other_time.modified.tv_sec -= 500;
  EXPECT_FALSE(remove_lock_file_if(lock, same_inode_other_time));
  EXPECT_TRUE(fs::exists(lock));

  EXPECT_TRUE(remove_lock_file_if(lock, id_at(lock)));
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_FALSE(remove_lock_file_if(lock, found)) << "a file that is gone is no error";
}

TEST_F(FileLockTest, RoadsThatCouldLoopForEverEndWithAnError) {
  // A parent path that is a file.
  temp.write("blocker", "x");
  const std::string under_a_file = ::quorvel::testing::error_text<FileSystemError>([&] {
    _file_lock(
        temp / "blocker" / "x.lock", [] {}, {}, fake.clock());
  });
  EXPECT_NE(under_a_file.find("blocker"), std::string::npos) << under_a_file;
  // A stale "lock file" that cannot be removed (a folder; unlink refuses it even for root).
  fs::create_directories(lock / "inside");
  set_age(lock, 500);
  EXPECT_THROW(_file_lock(
                   lock, [] {}, {}, fake.clock()),
               FileSystemError);
  // A fresh one that is there for good: the time-out, not an endless loop.
  set_age(lock, 1);
  EXPECT_THROW(_file_lock(
                   lock, [] {}, {.timeout = 1}, fake.clock()),
               TimeoutError);
}

// The wait status of `body` run in a child process.
template <typename Body>
int status_of_child(Body body) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return status;
}

TEST_F(FileLockTest, ATerminationSignalRemovesTheHeldLockFileAndOnlyThat) {
  // A second run must not wait out the stale rule for a lock that nobody holds; but a lock that
  // another process took after breaking this one as stale is that process's.
  const fs::path data = temp.write("data/deep-dive-patterns.json", R"({"files": {}, "symbols": {}})");
  for (const bool taken_over : {false, true}) {
    SCOPED_TRACE(taken_over ? "taken over since" : "held");
    const int status = status_of_child([&] {
      termination::install_handlers();
      _file_lock(lock, [&] {
        if (taken_over) {
          fs::remove(lock);
          temp.write("data/deep-dive-patterns.lock", "next holder");
        }
        ::kill(::getpid(), SIGTERM);
        temp.write("data/deep-dive-patterns.json", "torn");
      });
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(fs::exists(lock), taken_over);
    EXPECT_EQ(read(data), R"({"files": {}, "symbols": {}})");
    fs::remove(lock);
  }
}

TEST_F(FileLockTest, ALockFileWhoseStampCannotBeWrittenIsRemoved) {
  // No byte may be written (as on a full disk): the lock file is made, its stamp is not.
  const int status = status_of_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit no_bytes{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &no_bytes);
    try {
      acquire_file_lock(lock, {}, fake.clock());
      ::_exit(1);
    } catch (const FileSystemError&) {
      ::_exit(fs::exists(lock) ? 2 : 0);
    }
  });
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: taken, 2: the lock file was left";
}

TEST_F(FileLockTest, LiveHolderInAnotherProcessMakesTheSecondWaitThenFail) {
  const HeldLock held = acquire_file_lock(lock);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 3;
    try {
      acquire_file_lock(lock, {.timeout = 0.3, .retry_interval = 0.05});
      code = 1;
    } catch (const TimeoutError& e) {
      code = std::string(e.what()) == "Could not acquire lock on " + lock.string() +
                                          " within 0.3s. Another process may be running deep_dive_scan."
                 ? 0
                 : 2;
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: acquired, 2: other text, 3: other error";
  EXPECT_TRUE(fs::exists(lock));
  release_file_lock(held);
  EXPECT_FALSE(fs::exists(lock));
}

}  // namespace
}  // namespace quorvel::core::fathomer

#include "quorvel/core/utils/utils.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/text.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel::core::utils {
namespace {
namespace fs = std::filesystem;

class UtilsTest : public ::testing::Test {
 protected:
  // Entries of `dir` other than `keep`: leftovers of a write.
  std::vector<std::string> leftovers(const std::string& keep) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename() != keep) out.push_back(e.path().filename().string());
    }
    return out;
  }
  quorvel::testing::TempDir temp;
  fs::path dir = temp.path();
};

TEST_F(UtilsTest, AtomicWriteReplacesTheWholeFile) {
  const fs::path target = dir / "state.json";
  atomic_write(target, "first version, long");
  atomic_write(target, "second");
  EXPECT_EQ(read_file(target), "second");
  EXPECT_TRUE(leftovers("state.json").empty());
  EXPECT_THROW(atomic_write(dir / "missing" / "x.json", "x"), NotFoundError);
}

// A save must not widen (or narrow) what the user allowed: a replaced file keeps its permission
// bits, a new one gets the usual 0644 under the usual umask.
TEST_F(UtilsTest, AReplacedFileKeepsItsPermissions) {
  const mode_t previous_umask = ::umask(022);
  const fs::path private_file = dir / "private.json";
  const fs::path new_file = dir / "new.json";
  std::ofstream(private_file) << "old";
  fs::permissions(private_file, fs::perms::owner_read | fs::perms::owner_write);
  atomic_write(private_file, "new");
  atomic_write(new_file, "new");
  ::umask(previous_umask);
  EXPECT_EQ(read_file(private_file), "new");
  EXPECT_EQ(fs::status(private_file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(new_file).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// Two processes replace one file over and over while a reader watches: every read sees one of
// the two contents whole, never a mix or a short file.
TEST_F(UtilsTest, ConcurrentWritersNeverLeaveATornFile) {
  const fs::path target = dir / "state.json";
  const std::string contents[2] = {std::string(300000, 'a'), std::string(200000, 'b')};
  atomic_write(target, contents[0]);
  pid_t children[2];
  for (int i = 0; i < 2; ++i) {
    children[i] = ::fork();
    ASSERT_GE(children[i], 0);
    if (children[i] == 0) {
      int code = 0;
      try {
        for (int n = 0; n < 150; ++n) atomic_write(target, contents[i]);
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
  }
  int reads = 0;
  int torn = 0;
  for (;;) {
    int status = 0;
    const bool done = ::waitpid(children[0], &status, WNOHANG) != 0 && ::waitpid(children[1], &status, WNOHANG) != 0;
    const std::string seen = read_file(target);
    ++reads;
    if (seen != contents[0] && seen != contents[1]) ++torn;
    if (done) break;
  }
  int status = 0;
  for (pid_t child : children) {
    ::waitpid(child, &status, 0);
  }
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_GT(reads, 10);
  EXPECT_TRUE(leftovers("state.json").empty());
}

TEST_F(UtilsTest, AFolderAtTheTargetFailsAndIsLeftAlone) {
  const fs::path target = dir / "state.json";
  fs::create_directory(target);
  std::ofstream(target / "inside") << "keep";
  EXPECT_THROW(atomic_write(target, "new"), FileSystemError);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(read_file(target / "inside"), "keep");
  EXPECT_TRUE(leftovers("state.json").empty());
}

// A write that fails half-way (the file-size limit of the writing process is hit) leaves the
// previous file whole and removes its temporary file.
TEST_F(UtilsTest, AWriteThatFailsHalfWayLeavesTheOldFileWhole) {
  const fs::path target = dir / "state.json";
  const std::string old_content = "{\"old\": true}";
  atomic_write(target, old_content);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int code = 2;
    try {
      atomic_write(target, std::string(100000, 'x'));
    } catch (const FileSystemError&) {
      code = 0;
    } catch (...) {
      code = 1;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should fail with FileSystemError";
  EXPECT_EQ(read_file(target), old_content);
  EXPECT_TRUE(leftovers("state.json").empty());
}

TEST_F(UtilsTest, LenientJsonText) {
  // A number beyond a double and nesting past the limit are not JSON here either: a deep value
  // once came back whole and overflowed the stack of whatever printed it.
  const std::string deep = "{\"complexity\": " + std::string(65'600, '[') + std::string(65'600, ']') + "}";
  for (const std::string& text : {std::string(), std::string("{"), std::string("nope"), std::string("[1e400]"), deep}) {
    SCOPED_TRACE(text.substr(0, 20));
    EXPECT_EQ(safe_json_loads(text, Json::object()), Json::object());
  }
  const Json value = {{"b", 1}, {"a", {{"z", nullptr}, {"y", "caf\xC3\xA9"}}}};
  const std::string text = safe_json_dumps(value);
  EXPECT_EQ(safe_json_loads(text, Json::object()).dump(), value.dump());
  EXPECT_EQ(text.substr(0, 12), "{\n  \"b\": 1,\n");
}

TEST_F(UtilsTest, RepoRootIsTheFirstFolderUpwardsWithGit) {
  fs::create_directories(dir / "repo" / "a" / "b");
  fs::create_directory(dir / "repo" / ".git");
  EXPECT_EQ(get_repo_root_or_parent(dir / "repo" / "a" / "b"), dir / "repo");
  EXPECT_EQ(get_repo_root_or_parent(dir / "repo" / "a" / "b" / ""), dir / "repo");
  // A worktree's .git file of one's own counts; its path is taken from the folder that holds it.
  fs::create_directory(dir / "linked.git");
  std::ofstream(dir / "repo" / "a" / ".git") << "gitdir: ../../linked.git\r\n";
  EXPECT_EQ(get_repo_root_or_parent(dir / "repo" / "a" / "b"), dir / "repo" / "a");
  // One that names no git folder is git's to judge, and git refuses it.
  std::ofstream(dir / "repo" / "a" / ".git") << "not a path";
  EXPECT_EQ(get_repo_root_or_parent(dir / "repo" / "a" / "b"), dir / "repo" / "a" / "b");
  fs::create_directories(dir / "plain" / "x");
  // Outside any repository the folder itself answers (unless the temp folder lies in one).
  if (!fs::exists(fs::path("/.git")) && get_repo_root_or_parent(dir) == dir) {
    EXPECT_EQ(get_repo_root_or_parent(dir / "plain" / "x"), dir / "plain" / "x");
  }
}

// A killed write leaves ".<name>.<random>.tmp"; the next write of the same file removes such files
// once they are older than a minute, and leaves younger ones (a write in progress) and every other
// file alone.
TEST_F(UtilsTest, AWriteRemovesOldLeftoversOfTheSameFileOnly) {
  const fs::path target = dir / "state.json";
  const auto old = fs::file_time_type::clock::now() - LEFTOVER_AGE - std::chrono::seconds(5);
  const auto plant = [&](const std::string& name, bool is_old) {
    std::ofstream(dir / name) << "partial";
    if (is_old) fs::last_write_time(dir / name, old);
  };
  plant(".state.json.zz9zz9zz9z.tmp", false);
  plant(".other.json.abcde12345.tmp", true);
  plant(".state.json.ABCDE12345.tmp", true);
  plant(".state.json.abc.tmp", true);
  // Data files skip the folder sync; their leftovers go all the same.
  for (const FolderSync sync : {FolderSync::sync, FolderSync::skip}) {
    SCOPED_TRACE(sync == FolderSync::sync ? "folder synced" : "folder sync skipped");
    plant(".state.json.abcde12345.tmp", true);
    atomic_write(target, "{}", sync);
    std::vector<std::string> left = leftovers("state.json");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".other.json.abcde12345.tmp", ".state.json.ABCDE12345.tmp",
                                              ".state.json.abc.tmp", ".state.json.zz9zz9zz9z.tmp"}));
  }
}

}  // namespace
}  // namespace quorvel::core::utils

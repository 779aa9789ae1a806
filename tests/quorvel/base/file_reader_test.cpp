// The one bounded reader: what it refuses (with the path named) and how it bounds what it reads.
#include "quorvel/base/file_reader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "quorvel/base/errors.hpp"
#include "testing/kit/error_text.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

TEST(FileReader, RefusesWhatIsNotARegularFileAtOnceNamingThePath) {
  const testing::TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  fs::create_symlink(tmp / "fifo", tmp / "link-to-fifo");
  fs::create_symlink("/dev/zero", tmp / "zero");
  fs::create_directories(tmp / "folder");
  struct Row {
    const char* name;
    fs::path path;
    const char* expected;
  };
  const Row rows[] = {
      {"fifo", tmp / "fifo", "' is a FIFO"},
      {"symlink to a fifo", tmp / "link-to-fifo", "' is a FIFO"},
      {"symlink to /dev/zero", tmp / "zero", "' is a character device"},
      {"folder", tmp / "folder", "Is a directory"},
      {"dangling", tmp / "missing", "No such file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto start = std::chrono::steady_clock::now();
    const std::string what = testing::error_text<FileSystemError>([&] { read_file(row.path); });
    EXPECT_NE(what.find(row.path.string()), std::string::npos) << what;
    EXPECT_NE(what.find(row.expected), std::string::npos) << what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
}

TEST(FileReader, ReadsUpToTheLimitAndRefusesOneByteMore) {
  const testing::TempDir tmp;
  const fs::path file = tmp.write("f", "0123456789");
  EXPECT_EQ(read_file(file, 10), "0123456789");
  EXPECT_EQ(testing::error_text<InvalidValueError>([&] { read_file(file, 9); }),
            "File too large: " + file.string() + " (0.0 MB). Maximum allowed: 0.0 MB");
}

// A regular file whose size reads 0 and that then delivers more (as files under /proc do, and as
// a file growing after the size check would) is still refused one byte past the limit.
TEST(FileReader, AFileLongerThanItsSizeSaidIsRefusedOneBytePastTheLimit) {
  const fs::path status = "/proc/self/status";
  struct stat st {};
  if (::stat(status.c_str(), &st) != 0 || st.st_size != 0) GTEST_SKIP() << "no /proc";
  EXPECT_GT(read_file(status).size(), 64u);
  EXPECT_THROW(read_file(status, 64), InvalidValueError);
}

TEST(FileReader, TextMustBeUtf8) {
  const testing::TempDir tmp;
  EXPECT_EQ(read_text_file(tmp.write("ok", "h\xc3\xa9")), "h\xc3\xa9");
  EXPECT_THROW(read_text_file(tmp.write("bad", "\xff")), TextDecodingError);
}

}  // namespace
}  // namespace quorvel

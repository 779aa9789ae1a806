#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "quorvel/base/clock.hpp"
#include "quorvel/base/errors.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/process.hpp"
#include "quorvel/base/text.hpp"
#include "testing/kit/error_text.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel {
namespace {

TEST(Truthy, FollowsTheTruthTest) {
  struct Row {
    const char* name;
    Json value;
    bool expected;
  };
  const Row rows[] = {
      {"null", nullptr, false},
      {"false", false, false},
      {"zero", 0, false},
      {"zero float", 0.0, false},
      {"empty text", "", false},
      {"empty list", Json::array(), false},
      {"empty map", Json::object(), false},
      {"true", true, true},
      {"negative", -1, true},
      {"text", "A", true},
      {"blank text", " ", true},
      {"list", Json::array({0}), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(truthy(row.value), row.expected);
  }
}

TEST(Text, PrintedFormsOfValues) {
  EXPECT_EQ(py_repr(Json::array({"a", "b"})), "['a', 'b']");
  EXPECT_EQ(py_repr(Json{{"k", "v"}, {"n", nullptr}, {"t", true}}), "{'k': 'v', 'n': None, 't': True}");
  EXPECT_EQ(py_repr(std::string_view("it's")), "\"it's\"");
  EXPECT_EQ(py_repr(Json(1.0)), "1.0");
  EXPECT_EQ(py_repr(Json(0.1)), "0.1");
  EXPECT_EQ(format_fixed1(10.0), "10.0");
  EXPECT_EQ(format_fixed1(10.0 + 1.0 / 1024 / 1024), "10.0");
}

TEST(Text, StripAndLines) {
  EXPECT_EQ(strip("  \t a b \n"), "a b");
  EXPECT_EQ(strip("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break space and ideographic space
  EXPECT_TRUE(is_blank(" \n"));
  EXPECT_EQ(split_lines("a\nb\r\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(split_lines("a\n"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(split_lines("").empty());
}

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_THROW(require_utf8("\xFF", "x"), TextDecodingError);
  // Long ASCII runs are checked in blocks: a bad byte anywhere after them still counts.
  for (std::size_t at : {0u, 7u, 8u, 15u, 16u, 17u, 39u}) {
    std::string text(40, 'a');
    text[at] = '\x80';
    EXPECT_FALSE(is_valid_utf8(text)) << at;
    text[at] = 'b';
    EXPECT_TRUE(is_valid_utf8(text + "\xC3\xA9" + std::string(33, 'c'))) << at;
  }
}

TEST(PathText, WritesPathsAsMessagesShowThem) {
  EXPECT_EQ(path_text("./specs/001-a/"), "specs/001-a");
  EXPECT_EQ(path_text("a/../b"), "a/../b");
  EXPECT_EQ(path_text(""), ".");
  EXPECT_EQ(path_text("/x//y"), "/x/y");
}

TEST(Clock, TimestampShowsMicrosecondsOnlyWhenSet) {
  using namespace std::chrono;
  const auto whole = sys_days{2026y / 1 / 2} + 3h;
  EXPECT_EQ(clock::iso_timestamp(whole).size(), 19u);
  EXPECT_EQ(clock::iso_timestamp(whole + microseconds(5)).substr(19), ".000005");
}

TEST(Process, CapturesOutputExitCodeAndTimeout) {
  auto r = process::run({"sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_EQ(r.exit_code, 3);
  auto slow = process::run({"sh", "-c", "sleep 5"}, {.timeout = std::chrono::milliseconds(100)});
  EXPECT_TRUE(slow.timed_out);
  EXPECT_THROW(process::run({"no-such-program-here"}), NotFoundError);
}

TEST(Process, DeadlineHoldsForAChildThatClosedItsOutput) {
  auto r = process::run({"sh", "-c", "exec >&- 2>&-; sleep 5"}, {.timeout = std::chrono::milliseconds(200)});
  EXPECT_TRUE(r.timed_out);
  auto quick = process::run({"sh", "-c", "exec >&- 2>&-; exit 4"}, {.timeout = std::chrono::seconds(5)});
  EXPECT_FALSE(quick.timed_out);
  EXPECT_EQ(quick.exit_code, 4);
}

// The one walk over PATH: the first entry that can run the program wins; an entry of that name
// that cannot be run makes starting it a permission error rather than a missing program.
TEST(Process, SearchPathTellsAProgramThatCannotRunFromAMissingOne) {
  testing::TempDir blocked, good, folder, empty;
  blocked.write("vuzprog", "#!/bin/sh\necho blocked\n");  // no execute permission
  good.write("vuzprog", "#!/bin/sh\necho good\n");
  std::filesystem::permissions(good.path() / "vuzprog", std::filesystem::perms::owner_all);
  folder.mkdir("vuzprog");
  struct Row {
    const char* name;
    std::string path;
    const char* out;
    int error;
  };
  const Row rows[] = {
      {"a later entry that can run it wins", blocked.path().string() + ":" + good.path().string(), "good\n", 0},
      {"only a file without execute permission", blocked.path().string(), "", EACCES},
      {"only a folder of that name", folder.path().string(), "", EACCES},
      {"nothing of that name", empty.path().string(), "", ENOENT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::ScopedEnv path("PATH", row.path);
    EXPECT_EQ(process::find_executable("vuzprog").has_value(), row.error == 0);
    if (row.error == 0) {
      EXPECT_EQ(process::run({"vuzprog"}).out, row.out);
      continue;
    }
    if (const auto error = testing::caught<FileSystemError>([] { process::run({"vuzprog"}); })) {
      EXPECT_EQ(error->error_code(), row.error) << error->what();
    }
  }
}

TEST(Process, RunsTheGivenProgramUnderTheNameOfArgvZero) {
  auto r = process::run({"shown-name", "-c", "echo $0"}, {.program = "/bin/sh"});
  EXPECT_EQ(r.out, "shown-name\n");
}

}  // namespace
}  // namespace quorvel

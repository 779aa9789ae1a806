// deep_dive_scan against the fake bramor-sondex program: the entries it writes, the merge with
// an earlier file and its counts, the result forms, the lock time-out answer, and an earlier file
// that cannot be merged being kept aside rather than lost.
#include <chrono>

#include "quorvel/base/log.hpp"
#include "quorvel/core/fathomer/fathomer.hpp"
#include "testing/kit/keys_of.hpp"
#include "tests/quorvel/core/fathomer/fathomer_test_support.hpp"

namespace quorvel::core::fathomer::testing {
namespace {

// Debug message expected when an earlier deep-dive file cannot be merged and the scan starts from
// nothing.
constexpr const char* DEBUG_LINE = "Existing deep-dive data corrupted or unreadable, starting fresh";

// Fake answers to the per-file queries and to impact and hierarchy, keyed by query name.
Json answers() {
  return Json{{"get_file_symbols", {{"symbols", Json::array({symbol("A", "a.A", "a.py")})}}},
              {"get_file_imports", {{"internal", Json::array({"b"})}}},
              {"get_related_files", {{"related", Json::array()}}},
              {"get_tests_for", {{"tests", Json::array({"t/test_a.py"})}}},
              {"analyze_impact", {{"affected", Json::array({"x"})}, {"depth", 3}}},
              {"get_type_hierarchy", {{"ancestors", Json::array()}}}};
}

// Fake answers to the caller and reference queries, given as plain lists.
Json lists() {
  return Json{{"get_callers", Json::array({Json{{"fqn", "c.caller"}}})},
              {"get_references", Json::array({Json{{"file", "c.py"}, {"line", 3}}})}};
}

class DeepDiveScanTest : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    // Every test starts with a ready index serving both sets of answers.
    index(ready(), lists(), answers());
  }
  fs::path output() const { return data_ / "deep-dive-patterns.json"; }
  // Fake clock for the lock and the kept-aside name; its pause only moves it on.
  DeepDiveOptions options(SecondsAsGiven timeout = 30) {
    return {.lock = {.timeout = timeout},
            .clock = {.now = [this] { return now_; }, .sleep = [this](double s) { now_ += s; }}};
  }
  // The kept-aside names in these tests use only the whole seconds, "1700000000".
  double now_ = 1700000000.25;
};

TEST_F(DeepDiveScanTest, FirstCallWritesOneEntryPerDistinctFileAndName) {
  // Files are de-duplicated by their exact text: "./a.py" is a separate entry from "a.py".
  const auto result = deep_dive_scan(project_, data_, std::vector<std::string>{"a.py", "./a.py", "a.py"},
                                     std::vector<std::string>{"a.A"});
  EXPECT_EQ(result.to_dict().dump(), Json({{"success", true},
                                           {"files_analyzed", 2},
                                           {"symbols_analyzed", 1},
                                           {"files_merged", 0},
                                           {"symbols_merged", 0},
                                           {"output", output().string()}})
                                         .dump());
  const Json file = read_json(output());
  EXPECT_EQ(file.dump(), Json({{"files",
                                {{"a.py",
                                  {{"path", "a.py"},
                                   {"symbols", answers()["get_file_symbols"]["symbols"]},
                                   {"imports", answers()["get_file_imports"]},
                                   {"related", answers()["get_related_files"]},
                                   {"tests", answers()["get_tests_for"]}}},
                                 {"./a.py",
                                  {{"path", "./a.py"},
                                   {"symbols", Json::array()},  // the index keeps the symbols of "a.py"
                                   {"imports", answers()["get_file_imports"]},
                                   {"related", answers()["get_related_files"]},
                                   {"tests", answers()["get_tests_for"]}}}}},
                               {"symbols",
                                {{"a.A",
                                  {{"fqn", "a.A"},
                                   {"callers", lists()["get_callers"]},
                                   {"references", lists()["get_references"]},
                                   {"impact", answers()["analyze_impact"]},
                                   {"hierarchy", answers()["get_type_hierarchy"]}}}}}})
                             .dump());
  EXPECT_FALSE(fs::exists(data_ / "deep-dive-patterns.lock"));
  // Four queries per file occurrence, four per name, after the availability check.
  const auto calls = program_calls();
  // 17 calls: the check, four queries for each of the three file occurrences (the repeated "a.py"
  // is queried again), then four for the name.
  ASSERT_EQ(calls.size(), 1u + 3 * 4 + 4);
  // calls 1 to 12 are the file queries, so call 13 is the first name query, and it passes a
  // --depth option.
  EXPECT_EQ(calls[13][2], "get-callers");
  EXPECT_NE(std::find(calls[13].begin(), calls[13].end(), "--depth"), calls[13].end());
}

TEST_F(DeepDiveScanTest, LaterCallMergesKeepingWhatFailedThisTime) {
  deep_dive_scan(project_, data_, std::vector<std::string>{"a.py", "b.py"}, std::vector<std::string>{"s"});
  // Presumably clears the recorded calls and any script before the second call.
  fresh_round();
  // Second call: b.py again with its imports query failing, and c.py new; the name again with a
  // smaller impact answer.
  program_script(Json::array(
      {Json::object(), Json{{"answer", {{"symbols", Json::array()}}}}, Json{{"exit", 1}, {"stderr", "boom"}}}));
  Json smaller = answers();
  smaller["analyze_impact"] = {{"affected", Json::array()}};
  index(ready(), lists(), smaller);
  const auto result =
      deep_dive_scan(project_, data_, std::vector<std::string>{"b.py", "c.py"}, std::vector<std::string>{"s", "t"});
  const Json dict = result.to_dict();
  // The counts cover the whole merged file: a.py, b.py and c.py, and the names "s" and "t". Only
  // b.py and "s" were there before.
  EXPECT_EQ(dict["files_analyzed"], 3);
  EXPECT_EQ(dict["symbols_analyzed"], 2);
  EXPECT_EQ(dict["files_merged"], 1);
  EXPECT_EQ(dict["symbols_merged"], 1);
  const Json file = read_json(output());
  EXPECT_EQ(::quorvel::testing::keys_of(file["files"]), (std::vector<std::string>{"a.py", "b.py", "c.py"}));
  EXPECT_EQ(file["files"]["b.py"]["symbols"], Json::array()) << "replaced whole";
  EXPECT_EQ(file["files"]["b.py"]["imports"], answers()["get_file_imports"]) << "kept from the earlier call";
  // Impact is a map, so the earlier "depth" of 3 survives while "affected" is replaced.
  EXPECT_EQ(file["symbols"]["s"]["impact"].dump(), R"({"affected":[],"depth":3})") << "maps merge member by member";
}

TEST_F(DeepDiveScanTest, CallWithoutFilesOrNamesRewritesTheOldEntries) {
  const auto empty = deep_dive_scan(project_, data_);
  // With no files or names given, an empty layout is written in this exact text.
  EXPECT_EQ(read(output()), "{\n  \"files\": {},\n  \"symbols\": {}\n}");
  EXPECT_EQ(empty.to_dict()["files_analyzed"], 0);
  deep_dive_scan(project_, data_, std::vector<std::string>{"a.py"}, std::vector<std::string>{});
  fresh_round();
  // An empty file list with no names reuses nothing new. The earlier entry remains and counts as
  // analyzed, and no query beyond the status check is made.
  const auto again = deep_dive_scan(project_, data_, std::vector<std::string>{}, std::nullopt);
  EXPECT_EQ(again.to_dict()["files_analyzed"], 1);
  EXPECT_EQ(again.to_dict()["files_merged"], 0);
  EXPECT_EQ(program_calls().size(), 1u) << "only the availability check";
}

TEST_F(DeepDiveScanTest, EarlierFileThatCannotBeMergedIsKeptAside) {
  struct Row {
    const char* name;
    std::string content;
  };
  // Four ways the earlier file can be unmergeable: truncated JSON, a list at the top, an entry
  // that is not a map, and a byte that is not valid UTF-8.
  const Row rows[] = {{"not JSON", "{\"files\": {"},
                      {"not a map", "[1, 2]"},
                      {"entry not a map", R"({"files": {"a.py": 3}, "symbols": {}})"},
                      {"invalid UTF-8", "{\"files\": {\"\xff\": {}}}"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(data_);
    fs::create_directories(data_);
    write(output(), row.content);
    // An earlier kept-aside file already holds the first name, so the new one must take the "-2"
    // suffix.
    write(fs::path(output().string() + ".corrupt-1700000000"), "an earlier keeping");
    log::LogCapture capture;
    const auto result =
        deep_dive_scan(project_, data_, std::vector<std::string>{"n.py"}, std::nullopt, "cli", options());
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.to_dict()["files_merged"], 0);
    // Kept-aside name: the output path, ".corrupt-", the whole seconds of the fake clock, and a
    // counter when that name is taken.
    const fs::path kept = output().string() + ".corrupt-1700000000-2";
    EXPECT_EQ(read(kept), row.content) << "the earlier bytes, whole";
    EXPECT_EQ(read(fs::path(output().string() + ".corrupt-1700000000")), "an earlier keeping");
    // Only the new "n.py" entry remains, since nothing was merged.
    EXPECT_EQ(read_json(output())["files"].size(), 1u);
    EXPECT_EQ(capture.messages(log::Level::debug, "quorvel.core.fathomer"), std::vector<std::string>{DEBUG_LINE});
    EXPECT_EQ(capture.messages(log::Level::warning, "quorvel.core.fathomer"),
              std::vector<std::string>{"Kept the unreadable deep-dive data as " + kept.string()});
  }
}

TEST_F(DeepDiveScanTest, DataPathsInTheWayAreKeptAsideOrReported) {
  // A folder where the data file should be: it can be renamed aside (so nothing is lost)...
  fs::create_directories(output() / "inside");
  EXPECT_TRUE(
      deep_dive_scan(project_, data_, std::vector<std::string>{"a.py"}, std::nullopt, "cli", options()).success);
  EXPECT_TRUE(fs::is_directory(output().string() + ".corrupt-1700000000"));
  // ...but a data folder that is a file cannot hold the lock: an error, not an answer.
  fs::remove_all(data_);
  // The data folder path is occupied by a plain file.
  write(data_, "not a folder");
  // The lock file cannot be created inside it, so the scan throws, and the file is left as it was.
  EXPECT_THROW(deep_dive_scan(project_, data_, std::vector<std::string>{"a.py"}), FileSystemError);
  EXPECT_EQ(read(data_), "not a folder");
}

TEST_F(DeepDiveScanTest, LockHeldBeyondTheTimeOutGivesTheAnswerAndLeavesTheFile) {
  deep_dive_scan(project_, data_, std::vector<std::string>{"a.py"}, std::nullopt);
  const std::string before = read(output());
  // The lock is taken here by another holder and is never released during the scan.
  write(data_ / "deep-dive-patterns.lock", "1.0");
  // Taken just now by the fake clock, which lies years behind the real one: dated by the real
  // clock, the lock would be far ahead of the fake one, and stale.
  const std::chrono::sys_time<std::chrono::nanoseconds> taken{
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(now_))};
  // Dates the lock to the fake clock's now so the scan sees it as fresh.
  fs::last_write_time(data_ / "deep-dive-patterns.lock", std::chrono::file_clock::from_sys(taken));
  const auto result =
      deep_dive_scan(project_, data_, std::vector<std::string>{"z.py"}, std::nullopt, "cli", options(2.5));
  EXPECT_EQ(result.to_dict().dump(),
            Json({{"success", false},
                  {"error", "Could not acquire lock on " + (data_ / "deep-dive-patterns.lock").string() +
                                " within 2.5s. Another process may be running deep_dive_scan."}})
                .dump());
  // A lock time-out leaves the earlier output untouched and the other holder's lock in place.
  EXPECT_EQ(read(output()), before);
  EXPECT_TRUE(fs::exists(data_ / "deep-dive-patterns.lock"));
}

TEST_F(DeepDiveScanTest, UnreadyIndexGetsTheGateAnswer) {
  // A status other than ready fails the availability check.
  index(Json{{"status", "indexing"}, {"files_indexed", 3}}, lists(), answers());
  const auto result = deep_dive_scan(project_, data_, std::vector<std::string>{"a.py"}, std::nullopt);
  EXPECT_EQ(result.to_dict().dump(), R"({"success":false,"error":"bramor-sondex not available or index not ready"})");
  // The gate answer comes before anything is written; not even the data folder is created.
  EXPECT_FALSE(fs::exists(data_));
  EXPECT_EQ(program_calls().size(), 1u);
}

}  // namespace
}  // namespace quorvel::core::fathomer::testing

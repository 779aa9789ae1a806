/*
 * Tests for FeatureStateManager, each run against a fresh temporary directory with a clock the
 * test controls. They check that initialize writes the whole state file in a fixed key order and
 * stamps creation time, and that argument checks fail before any file is read or created. They
 * also check how update_prompt sets stamps and counters, that unexpected values round-trip, and
 * that bad, oversized or non-regular state files are refused and left byte-for-byte as they were.
 * The fixture's clock reads now_ on every call, so a test sets now_ before each call whose stamp
 * it checks.
 */
#include "quorvel/core/state/feature_state_manager.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "quorvel/base/clock.hpp"
#include "quorvel/base/errors.hpp"
#include "quorvel/base/log.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/core/state/state_io.hpp"
#include "test_files.hpp"
#include "testing/kit/error_text.hpp"

namespace quorvel::core::state {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;
using testing::write_file;

// Builds a time point at the given hour, minute and second on one fixed day, with micros added
// after the whole seconds so that stamps can carry a fractional part.
clock::TimePoint at(int hour, int minute, int second, int micros = 0) {
  using namespace std::chrono;
  // Local time, so that the stamps read back as written whatever the machine's zone.
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 2;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Minus one lets mktime decide whether daylight saving applies, so the hour is not shifted by
  // one in zones that observe it.
  tm.tm_isdst = -1;
  // from_time_t keeps whole seconds only; the microseconds are added afterwards, so at(3, 4, 5,
  // 120) reads back as "03:04:05.000120".
  return system_clock::from_time_t(std::mktime(&tm)) + microseconds(micros);
}

class ManagerTest : public ::testing::Test {
 protected:
  // Returns a manager whose state file already exists, created with default metadata and stamped
  // by the fixture clock.
  FeatureStateManager initialized() {
    FeatureStateManager manager(tmp / "specs" / "001-login", clock_);
    manager.initialize(FeatureMetadata("login", "Add login"));
    return manager;
  }
  TempDir tmp;
  clock::TimePoint now_ = clock::now();
  // The lambda captures this and reads now_ on each call, so assigning now_ later moves every
  // stamp the manager writes after that.
  clock::Clock clock_ = [this] { return now_; };
};

TEST_F(ManagerTest, InitializeWritesTheWholeFileInKeyOrder) {
  // With zero microseconds the created stamp has no fractional part, as the expected text shows.
  now_ = (at(3, 4, 5));
  FeatureStateManager manager(tmp / "specs" / "001-login", clock_);
  manager.initialize(FeatureMetadata("login", "Add login", "PROJ-1"));
  const std::string prompt =
      "{\n    \"status\": \"pending\",\n    \"current_stage\": null,\n    \"started\": null,\n"
      "    \"completed\": null,\n    \"artifacts\": []\n  }";
  // The expected text uses two-space indents, puts schema_version and feature first, then every
  // prompt in PROMPT_NAMES order, then sondex_mode, and has no trailing newline.
  std::string expected =
      "{\n  \"schema_version\": 1,\n  \"feature\": {\n    \"short_name\": \"login\",\n"
      "    \"description\": \"Add login\",\n    \"jira\": \"PROJ-1\",\n"
      "    \"created\": \"2026-01-02T03:04:05\"\n  },\n";
  for (std::string_view name : FeatureState::PROMPT_NAMES)
    expected += "  \"" + std::string(name) + "\": " + prompt + ",\n";
  expected += "  \"sondex_mode\": \"none\"\n}";
  EXPECT_EQ(read_bytes(manager.state_file), expected);
}

// initialize writes the stamp into the caller's own metadata object, and an empty string counts as
// already set, so it is kept.
TEST_F(ManagerTest, InitializeStampsCreatedOnlyWhenUnset) {
  now_ = (at(3, 4, 5, 120));
  FeatureStateManager manager(tmp / "f", clock_);
  FeatureMetadata fresh("a", "b");
  const FeatureState state = manager.initialize(fresh);
  EXPECT_EQ(fresh.created, "2026-01-02T03:04:05.000120");
  EXPECT_EQ(state.feature.created, fresh.created);
  EXPECT_EQ(manager.load().feature.created, fresh.created);

  FeatureMetadata given("a", "b", nullptr, "");
  manager.initialize(given);
  EXPECT_EQ(given.created, "");
  EXPECT_EQ(manager.load().feature.created, "");
}

// A second initialize overwrites the file, dropping the progress recorded by earlier updates.
TEST_F(ManagerTest, InitializeTwiceStartsAfresh) {
  FeatureStateManager manager = initialized();
  manager.update_prompt("plan", "02-x", "in_progress");
  manager.initialize(FeatureMetadata("login", "Add login"));
  EXPECT_EQ(manager.load().plan.status, "pending");
}

// Neither construction nor a failed load creates directories; save creates the parent directories
// and .state/state.json.
TEST_F(ManagerTest, AManagerTouchesNothingUntilItSaves) {
  FeatureStateManager manager(tmp / "specs" / "009-none", clock_);
  EXPECT_FALSE(manager.exists());
  EXPECT_THROW(manager.load(), NotFoundError);
  EXPECT_FALSE(fs::exists(tmp / "specs"));
  manager.save(FeatureState{});
  EXPECT_TRUE(manager.exists());
  EXPECT_TRUE(fs::is_regular_file(tmp / "specs" / "009-none" / ".state" / "state.json"));
}

// Each row runs against a manager with no state file and one with a file; the same message from
// both shows the checks run before any load, and the unchanged bytes show nothing was written.
TEST_F(ManagerTest, ArgumentChecksComeFirstAndTouchNothing) {
  struct Row {
    const char* name;
    std::string prompt;
    PromptUpdate update;
    std::string message;
  };
  const std::string sorted =
      "['analyze', 'checklist', 'clarify', 'deepwiki', 'implement', 'plan', 'review', "
      "'specify', 'tasks', 'tests']";
  const Row rows[] = {
      {"prompt case", "Specify", {}, "Invalid prompt: 'Specify'. Must be one of: " + sorted},
      {"prompt before counters", "x", {.iterations = -1}, "Invalid prompt: 'x'. Must be one of: " + sorted},
      {"iterations", "review", {.iterations = -1}, "iterations must be >= 0, got -1"},
      {"target high", "tests", {.target_coverage = 101}, "target_coverage must be 0-100, got 101"},
      {"target low", "tests", {.target_coverage = -1}, "target_coverage must be 0-100, got -1"},
      {"current low", "tests", {.current_coverage = -5}, "current_coverage must be 0-100, got -5"},
      {"current high",
       "tests",
       {.target_coverage = 50, .current_coverage = 101},
       "current_coverage must be 0-100, got 101"},
  };
  FeatureStateManager missing(tmp / "no-state", clock_);
  FeatureStateManager present = initialized();
  const std::string before = read_bytes(present.state_file);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const FeatureStateManager* m : {&missing, &present}) {
      EXPECT_EQ(testing::error_text<InvalidValueError>(
                    [&] { m->update_prompt(row.prompt, "01-x", "in_progress", row.update); }),
                row.message);
    }
  }
  EXPECT_FALSE(fs::exists(tmp / "no-state"));
  EXPECT_EQ(read_bytes(present.state_file), before);
}

// The relative path resolves against the changed working directory, and the error message keeps
// the path as it was given.
TEST_F(ManagerTest, UpdateWithoutStateFileFailsAndCreatesNothing) {
  FeatureStateManager manager(fs::path("specs") / "001-x", clock_);
  testing::ScopedCwd cwd(tmp.path());
  EXPECT_EQ(testing::error_text<NotFoundError>([&] { manager.update_prompt("plan", "01-x", "in_progress"); }),
            "State file not found: specs/001-x/.state/state.json");
  EXPECT_FALSE(fs::exists(tmp / "specs"));
}

// Trace: started is stamped at 1:00 and kept at 2:00; completed is stamped at 3:00:00.000007 and
// kept at 4:00; iterations 0 and target 0 are set only because they were given, then target
// becomes 100.
TEST_F(ManagerTest, StampsAreSetOnceAndCountersOnlyWhenGiven) {
  FeatureStateManager manager = initialized();
  now_ = (at(1, 0, 0));
  manager.update_prompt("tests", "01-a", "in_progress", {.iterations = 0, .target_coverage = 0});
  now_ = (at(2, 0, 0));
  manager.update_prompt("tests", "02-b", "in_progress", {.artifacts = std::vector<std::string>{"t.md"}});
  now_ = (at(3, 0, 0, 7));
  manager.update_prompt("tests", "03-c", "completed", {.target_coverage = 100});
  now_ = (at(4, 0, 0));
  FeatureState s = manager.update_prompt("tests", "03-c", "completed");
  EXPECT_EQ(s.tests.started, "2026-01-02T01:00:00");
  EXPECT_EQ(s.tests.completed, "2026-01-02T03:00:00.000007");
  EXPECT_EQ(s.tests.iterations, 0);
  EXPECT_EQ(s.tests.target_coverage, 100);
  EXPECT_EQ(s.tests.artifacts, Json::array({"t.md"}));
  EXPECT_EQ(s.tests.current_stage, "03-c");
  EXPECT_EQ(manager.load().to_dict(), s.to_dict());

  // An empty artifacts list replaces the old one, and going back to in_progress does not clear
  // completed.
  s = manager.update_prompt("tests", "03-c", "in_progress", {.artifacts = std::vector<std::string>{}});
  EXPECT_EQ(s.tests.artifacts, Json::array());
  EXPECT_EQ(s.tests.completed, "2026-01-02T03:00:00.000007");

  // A status other than in_progress or completed sets neither stamp.
  s = manager.update_prompt("deepwiki", "01-x", "done");
  EXPECT_EQ(s.deepwiki.status, "done");
  EXPECT_TRUE(s.deepwiki.started.is_null());
  EXPECT_TRUE(s.deepwiki.completed.is_null());
}

// The unknown mode is written to the file as given, but load reports "none" and logs exactly one
// warning.
TEST_F(ManagerTest, AnUnknownModeIsWrittenAndReadsBackAsNone) {
  FeatureStateManager manager = initialized();
  manager.update_sondex_mode("auto");
  EXPECT_EQ(parse_json_strict(read_bytes(manager.state_file))["sondex_mode"], "auto");
  log::LogCapture capture;
  EXPECT_EQ(manager.load().sondex_mode, "none");
  EXPECT_EQ(capture.messages(log::Level::warning),
            std::vector<std::string>{"Invalid sondex_mode 'auto' in state, falling back to 'none'"});
}

// Values of unexpected types in untouched keys are written back unchanged by an update to another
// prompt.
TEST_F(ManagerTest, OddValuesSurviveAnUpdate) {
  FeatureStateManager manager = initialized();
  Json raw = parse_json_strict(read_bytes(manager.state_file));
  raw["plan"]["current_stage"] = 3;
  raw["review"]["iterations"] = "2";
  raw["schema_version"] = "1";
  write_file(manager.state_file, raw.dump(2));
  manager.update_prompt("tasks", "01-x", "in_progress");
  const Json after = parse_json_strict(read_bytes(manager.state_file));
  EXPECT_EQ(after["plan"]["current_stage"], 3);
  EXPECT_EQ(after["review"]["iterations"], "2");
  EXPECT_EQ(after["schema_version"], "1");
}

// Each row writes bad content, expects the named error from update_prompt, and checks that the
// file's bytes were not changed.
TEST_F(ManagerTest, BadFilesFailToLoadAndStayUntouched) {
  struct Row {
    const char* name;
    std::string content;
    std::function<void()> expect_throw;
  };
  FeatureStateManager manager(tmp / "f", clock_);
  const auto load = [&] { manager.update_prompt("plan", "01-x", "in_progress"); };
  const Row rows[] = {
      {"empty", "", [&] { EXPECT_THROW(load(), JsonSyntaxError); }},
      {"truncated", "{\"plan\": {", [&] { EXPECT_THROW(load(), JsonSyntaxError); }},
      {"not utf-8", "{\"feature\": {\"short_name\": \"\xFF\"}}", [&] { EXPECT_THROW(load(), TextDecodingError); }},
      // Saving a value this deep once overflowed the stack of the recursive writer.
      {"nested 65,600 deep", "{\"extra\": " + std::string(65'600, '[') + std::string(65'600, ']') + "}",
       [&] { EXPECT_THROW(load(), JsonSyntaxError); }},
      {"number beyond a double", "{\"plan\": {\"iterations\": 1e400}}", [&] { EXPECT_THROW(load(), JsonSyntaxError); }},
      {"list", "[]", [&] { EXPECT_THROW(load(), MissingAttributeError); }},
      {"prompt list", "{\"plan\": []}", [&] { EXPECT_THROW(load(), MissingAttributeError); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(manager.state_file, row.content);
    row.expect_throw();
    EXPECT_EQ(read_bytes(manager.state_file), row.content);
  }
  // A directory where the file should be makes load fail with FileSystemError.
  fs::remove(manager.state_file);
  fs::create_directory(manager.state_file);
  EXPECT_THROW(manager.load(), FileSystemError);
}

// An empty object loads as all defaults and logs nothing at all.
TEST_F(ManagerTest, AnEmptyObjectLoadsAsDefaultsWithoutWarning) {
  FeatureStateManager manager(tmp / "f", clock_);
  write_file(manager.state_file, "{}");
  log::LogCapture capture;
  EXPECT_EQ(manager.load().to_dict(), FeatureState{}.to_dict());
  EXPECT_TRUE(capture.records().empty());
}

// A file of exactly the limit loads; one byte more is refused.
TEST_F(ManagerTest, SizeLimitIsInclusive) {
  FeatureStateManager manager(tmp / "f", clock_);
  const auto limit = constants::MAX_FILE_SIZE_BYTES;
  // "{}" plus limit - 2 spaces is exactly limit bytes long.
  std::string text = "{}" + std::string(limit - 2, ' ');
  write_file(manager.state_file, text);
  EXPECT_EQ(manager.load().to_dict(), FeatureState{}.to_dict());

  write_file(manager.state_file, text + " ");
  EXPECT_EQ(testing::error_text<InvalidValueError>([&] { manager.load(); }),
            "File too large: " + path_text(manager.state_file) + " (10.0 MB). Maximum allowed: 10.0 MB");
  EXPECT_THROW(_check_file_size(manager.state_file), InvalidValueError);
  // The size check takes an explicit limit, and a path that does not exist passes it.
  EXPECT_NO_THROW(_check_file_size(manager.state_file, limit + 1));
  EXPECT_NO_THROW(_check_file_size(tmp / "nothing-here"));
}

// A FIFO in place of the state file used to block open() until a writer came, then was read as
// a stream; it is refused at once, naming the path, and nothing is read from it.
TEST_F(ManagerTest, AFifoInPlaceOfTheStateFileIsRefusedAtOnce) {
  FeatureStateManager manager(tmp / "f", clock_);
  // The state directory must be made by hand, since the manager creates nothing until it saves.
  fs::create_directories(manager.state_dir);
  ASSERT_EQ(::mkfifo(manager.state_file.c_str(), 0600), 0);
  const std::string what = testing::error_text<FileSystemError>([&] { manager.load(); });
  EXPECT_NE(what.find("Not a regular file: '" + path_text(manager.state_file) + "' is a FIFO"), std::string::npos)
      << what;
}

}  // namespace
}  // namespace quorvel::core::state

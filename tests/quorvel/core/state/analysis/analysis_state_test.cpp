/*
 * Tests the analysis state record and its manager: how the record maps to and from JSON, how the
 * manager sets up a run folder and updates state.json, and how it writes artifacts, counts lines
 * and pattern matches, finds the resume point and builds the prompt context. Most tests build an
 * AnalysisStateManager on a fresh temporary folder with rules from the fixture and call initialize
 * before anything else. Operations other than initialize need an existing state.json. The
 * fixture's clock is read through a lambda, so moving it between calls changes every later time
 * stamp the manager writes.
 */
#include "quorvel/core/state/analysis_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "quorvel/base/clock.hpp"
#include "quorvel/base/errors.hpp"
#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/log.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/constants/constants.hpp"
#include "quorvel/core/state/analysis_state_manager.hpp"
#include "testing/kit/error_text.hpp"
#include "testing/kit/keys_of.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel::core::state {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono;

using quorvel::testing::keys_of;

// Writes the bytes exactly as given, with no newline translation, so tests can plant invalid
// UTF-8, CR bytes or empty files.
void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Reads through the same reader the code under test uses, so byte-for-byte comparisons of
// state.json before and after a call are meaningful.
std::string read_bytes(const fs::path& path) { return read_file(path); }

// Lets tests tell whether state.json was saved again: a changed inode means a new file was put in
// place.
ino_t inode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

// A fresh temporary folder per test, a fixed clock, and the scope "A" constants restored.
class AnalysisTest : public ::testing::Test {
 protected:
  // 16:40:04 on this day is the stamp the tests expect in "started" fields and in folder names
  // like project-20251224-164004.
  void SetUp() override { set_clock(sys_days{2025y / 12 / 24} + 16h + 40min + 4s); }
  void set_clock(clock::TimePoint at) { now_ = at; }
  // The rules of a manager made now: this test's clock, and its scope "A" parts and threshold.
  AnalysisRules rules() const {
    // The clock lambda captures this and returns now_ on each call, so set_clock affects managers
    // built earlier. Tests that change parts_ or threshold_ do so before building the manager that
    // should see them.
    return {.now = [this] { return now_; }, .required_spec_parts = parts_, .min_completion_threshold = threshold_};
  }
  Json file_json(const fs::path& path) { return parse_json_strict(read_bytes(path)); }

  quorvel::testing::TempDir temp_;
  // Must stay declared after temp_, because members are built in declaration order and this one
  // reads the folder path from temp_.
  fs::path root_ = temp_.path();
  clock::TimePoint now_;
  std::vector<std::string> parts_ = constants::SCOPE_A_REQUIRED_SPEC_PARTS();
  int threshold_ = constants::SCOPE_A_MIN_COMPLETION_THRESHOLD();
};

// ---- Records -------------------------------------------------------------------------------

TEST(AnalysisStateRecord, NewRecordMapHasFifteenKeysInFileOrder) {
  // A default-constructed record, so the expected values below are the built-in defaults,
  // including mode "mcp" and stage number 1.
  const Json map = AnalysisState{}.to_dict();
  EXPECT_EQ(keys_of(map), (std::vector<std::string>{"schema_version", "workflow", "current_stage", "current_stage_num",
                                                    "workflow_complete", "started", "completed", "project_path",
                                                    "git_branch", "inputs", "stages", "stages_complete",
                                                    "modernization_preferences", "sondex_mode", "discovery_cache"}));
  EXPECT_EQ(map["sondex_mode"], "mcp");
  EXPECT_EQ(map["current_stage_num"], 1);
  EXPECT_EQ(map["workflow"], "analyze-project");
  EXPECT_EQ(map["schema_version"], constants::SCHEMA_VERSION);
  EXPECT_EQ(map["inputs"],
            (Json{{"scope", ""}, {"context", ""}, {"concern_type", ""}, {"current_impl", ""}, {"target_impl", ""}}));
  // Compared as a key list as well, because Json equality ignores the order of keys.
  EXPECT_EQ(keys_of(map["inputs"]),
            (std::vector<std::string>{"scope", "context", "concern_type", "current_impl", "target_impl"}));
}

TEST(AnalysisStateRecord, EmptyMapGivesDefaultsWithModeCliAndNoWarning) {
  log::LogCapture capture;
  AnalysisState expected;
  // An empty map reads the missing mode as "cli", not the "mcp" of a default record. Nothing is
  // logged, because only a present, invalid mode draws a warning.
  expected.sondex_mode = "cli";
  EXPECT_EQ(AnalysisState::from_dict(Json::object()), expected);
  EXPECT_TRUE(capture.records().empty());
}

TEST(AnalysisStateRecord, InputsAndShapes) {
  EXPECT_EQ(AnalysisState::from_dict({{"inputs", {{"scope", "B"}}}}).inputs, (AnalysisInputs{.scope = "B"}));
  EXPECT_EQ(AnalysisState::from_dict(Json::object()).inputs, AnalysisInputs{});
  // A present but non-object inputs value is refused, while a missing one gives empty inputs.
  EXPECT_THROW(AnalysisState::from_dict({{"inputs", nullptr}}), MissingAttributeError);
  EXPECT_THROW(AnalysisState::from_dict({{"inputs", Json::array()}}), MissingAttributeError);
  EXPECT_THROW(AnalysisState::from_dict(Json::array()), MissingAttributeError);
  // from_json does not throw on text that is not JSON. It falls back to the record built from an
  // empty map, so the mode is "cli".
  EXPECT_EQ(AnalysisState::from_json("{not json").sondex_mode, "cli");
}

TEST(AnalysisStateRecord, RoundTripKeepsOrderEntriesAndOddValuesButDropsUnknownKeys) {
  // Values of the wrong type, such as a numeric current_stage, a string stage number and a list
  // for project_path, survive the round trip as they are. Stage entries keep their extra keys and
  // their order, with 02a-x before 01a-initialization.
  const Json data = Json::parse(R"({
    "schema_version": 7, "workflow": "analyze-project", "current_stage": 5, "current_stage_num": "3",
    "workflow_complete": false, "started": null, "completed": null, "project_path": ["x"], "git_branch": null,
    "inputs": {"scope": "B", "context": "", "concern_type": "", "current_impl": "", "target_impl": "", "extra": 1},
    "stages": {"02a-x": {"status": "completed", "artifacts": [], "note": "by hand", "completed": "t"},
               "01a-initialization": {"status": "pending", "artifacts": []}},
    "stages_complete": ["02a-x"], "modernization_preferences": {"z": 1, "a": {"b": 2}},
    "sondex_mode": "none", "discovery_cache": {"k": [1, 2]}, "unknown": true})");
  Json expected = data;
  expected.erase("unknown");
  expected["inputs"].erase("extra");
  // Only the unknown top-level key and the unknown key inside inputs are dropped on the way
  // through.
  const Json again = AnalysisState::from_dict(data).to_dict();
  EXPECT_EQ(again, expected);
  EXPECT_EQ(again.dump(), expected.dump());  // key order too
  // A null stages value stays null rather than becoming an empty object.
  EXPECT_EQ(AnalysisState::from_dict({{"stages", nullptr}}).to_dict()["stages"], nullptr);
}

// ---- Set-up, inputs and stage progress -----------------------------------------------------

TEST_F(AnalysisTest, InitializeCreatesTheFolderLayoutAndAFreshState) {
  const fs::path folder = root_ / ".analysis" / "project-20251224-164004";
  // The folder does not exist yet, and initialize creates it together with data/ and reports/.
  AnalysisStateManager manager(folder, rules());
  const AnalysisState state = manager.initialize("/src/app", "analysis/app-1");
  EXPECT_TRUE(fs::is_directory(folder / "data"));
  EXPECT_TRUE(fs::is_directory(folder / "reports"));
  const Json file = file_json(folder / "state.json");
  EXPECT_EQ(file, state.to_dict());
  EXPECT_EQ(file["current_stage"], "01a-initialization");
  EXPECT_EQ(file["current_stage_num"], 1);
  // With no fractional seconds on the clock, the stamp has none either.
  EXPECT_EQ(file["started"], "2025-12-24T16:40:04");
  EXPECT_EQ(file["sondex_mode"], "mcp");
  EXPECT_EQ(file["project_path"], "/src/app");
  EXPECT_EQ(file["git_branch"], "analysis/app-1");
  EXPECT_EQ(file["stages"], Json::object());
  EXPECT_EQ(manager.data_path(), folder / "data");
  EXPECT_EQ(manager.reports_path(), folder / "reports");

  // A second initialize starts the run afresh; files in data/ stay.
  write_bytes(folder / "data" / "keep.json", "{}");
  // With no required parts, mark_complete passes its scope check, because the default inputs scope
  // is empty and empty scopes are checked like scope A. The manager is rebuilt so that its rules
  // see the cleared list.
  parts_.clear();
  manager = AnalysisStateManager(folder, rules());
  manager.update_stage("02a-x", "completed");
  manager.mark_complete();
  // This initialize resets stages and completion even though the run was marked complete. Files
  // already in data/ are not removed.
  manager.initialize("/src/app");
  const Json fresh = file_json(folder / "state.json");
  EXPECT_EQ(fresh["stages"], Json::object());
  EXPECT_EQ(fresh["workflow_complete"], false);
  EXPECT_TRUE(fs::exists(folder / "data" / "keep.json"));
}

TEST_F(AnalysisTest, InvalidModeIsWrittenAndReadBackAsCliWithWarning) {
  AnalysisStateManager manager(root_ / "run", rules());
  // initialize writes the mode verbatim without checking it. The fallback happens only when the
  // record is read back.
  manager.initialize("p", std::nullopt, "auto");
  EXPECT_EQ(file_json(root_ / "run" / "state.json")["sondex_mode"], "auto");
  log::LogCapture capture;
  EXPECT_EQ(manager.load().sondex_mode, "cli");
  EXPECT_EQ(capture.messages(log::Level::warning, "quorvel.core.state"),
            (std::vector<std::string>{"Invalid sondex_mode 'auto' in state, falling back to 'cli'"}));
  // Updating the mode to a valid value works after the fallback.
  EXPECT_EQ(manager.update_sondex_mode("none").sondex_mode, "none");
}

TEST_F(AnalysisTest, OperationsWithoutStateFileFailAndCreateNothing) {
  const fs::path folder = root_ / "missing";
  AnalysisStateManager manager(folder, rules());
  EXPECT_FALSE(manager.exists());
  // Every operation fails with the same NotFoundError text, naming the full state file path.
  const std::string message = "State file not found: " + (folder / "state.json").string();
  const std::vector<std::function<void()>> calls = {
      [&] { manager.load(); },
      [&] { manager.update_inputs({.scope = "B"}); },
      [&] { manager.update_stage("01a", "in_progress"); },
      [&] { manager.mark_complete(); },
      [&] { manager.get_current_stage(); },
      [&] { manager.get_context_for_prompt(); },
  };
  for (const auto& call : calls) {
    EXPECT_EQ(testing::error_text<NotFoundError>(call), message);
  }
  // None of the failing calls created the run folder, so the existence check comes before any
  // directory is made.
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(AnalysisTest, LoadRefusesOversizedCorruptAndMisshapenFiles) {
  AnalysisStateManager manager(root_ / "run", rules());
  fs::create_directories(root_ / "run");
  const fs::path file = manager.state_file();
  // The empty file gives a JsonSyntaxError here, because load parses strictly. from_json, by
  // contrast, falls back to defaults.
  write_bytes(file, "");
  EXPECT_THROW(manager.load(), JsonSyntaxError);
  write_bytes(file, "[]");
  EXPECT_THROW(manager.load(), MissingAttributeError);
  write_bytes(file, "{\"project_path\": \"\xFF\"}");
  EXPECT_THROW(manager.load(), TextDecodingError);
  write_bytes(file, "{}");
  // Padding "{}" with zero bytes past the limit shows that the size check runs before parsing. The
  // message formats the sizes to one decimal.
  fs::resize_file(file, constants::MAX_FILE_SIZE_BYTES + 1);
  EXPECT_EQ(testing::error_text<InvalidValueError>([&] { manager.load(); }),
            "File too large: " + file.string() + " (10.0 MB). Maximum allowed: 10.0 MB");
}

TEST_F(AnalysisTest, UpdatesOfInputsPathCacheAndPreferences) {
  AnalysisStateManager manager(root_ / "run", rules());
  manager.initialize("p");
  // Only the fields given in an update change. Here the first call sets context and target_impl,
  // and the second sets scope while keeping both.
  manager.update_inputs({.context = "some context", .target_impl = "new"});
  AnalysisState state = manager.update_inputs({.scope = "B"});
  EXPECT_EQ(state.inputs, (AnalysisInputs{.scope = "B", .context = "some context", .target_impl = "new"}));
  // An explicitly given empty string clears context, while scope, not given, keeps "B".
  state = manager.update_inputs({.context = ""});
  EXPECT_EQ(state.inputs.context, "");
  EXPECT_EQ(state.inputs.scope, "B");

  EXPECT_EQ(manager.update_project_path("/other").project_path, "/other");

  manager.update_discovery_cache({{"a", 1}, {"b", 2}});
  // The discovery cache is replaced whole, not merged, so "a" and "b" are gone and an empty object
  // empties it.
  EXPECT_EQ(manager.update_discovery_cache({{"c", 3}}).discovery_cache, (Json{{"c", 3}}));
  EXPECT_EQ(manager.update_discovery_cache(Json::object()).discovery_cache, Json::object());

  manager.update_modernization_preferences({{"first", 1}, {"nested", {{"x", 1}, {"y", 2}, {"z", 3}}}, {"last", 2}});
  // Preferences merge one level deep. "nested" is replaced whole, so x and z are lost. "first" and
  // "last" keep their positions, and "new" goes at the end.
  state = manager.update_modernization_preferences({{"nested", {{"y", 9}}}, {"new", true}});
  EXPECT_EQ(state.modernization_preferences.dump(), R"({"first":1,"nested":{"y":9},"last":2,"new":true})");
  EXPECT_EQ(manager.load(), state);
}

TEST_F(AnalysisTest, UpdateStageRecordsEntriesStampsAndCompletion) {
  AnalysisStateManager manager(root_ / "run", rules());
  manager.initialize("p");

  // A first in_progress update creates the entry with the keys status, artifacts and started in
  // that order, and moves current_stage to this id.
  AnalysisState state = manager.update_stage("02a-category-scan", "in_progress");
  const Json& entry = state.stages["02a-category-scan"];
  EXPECT_EQ(keys_of(entry), (std::vector<std::string>{"status", "artifacts", "started"}));
  EXPECT_EQ(entry["status"], "in_progress");
  EXPECT_EQ(entry["artifacts"], Json::array());
  EXPECT_EQ(entry["started"], "2025-12-24T16:40:04");
  EXPECT_EQ(state.current_stage, "02a-category-scan");
  EXPECT_EQ(state.current_stage_num, 1);  // unchanged without stage_num
  // The fourth argument sets current_stage_num. Without it the number stays at 1.
  EXPECT_EQ(manager.update_stage("02a-category-scan", "in_progress", std::nullopt, 4).current_stage_num, 4);

  // Fractional seconds, when present, are written as six digits, so 250 microseconds becomes
  // .000250.
  set_clock(sys_days{2025y / 12 / 24} + 17h + microseconds(250));
  manager.update_stage("02a-category-scan", "completed", std::vector<std::string>{"data/a.json"});
  set_clock(sys_days{2025y / 12 / 25});
  // A repeated completed update keeps the first completed stamp rather than the new clock time,
  // and does not list the id twice in stages_complete.
  state = manager.update_stage("02a-category-scan", "completed");
  EXPECT_EQ(state.stages_complete, Json::array({"02a-category-scan"}));
  EXPECT_EQ(state.stages["02a-category-scan"]["completed"], "2025-12-24T17:00:00.000250");
  // The artifact list from the earlier call is kept when this call passes none.
  EXPECT_EQ(state.stages["02a-category-scan"]["artifacts"], Json::array({"data/a.json"}));

  // Back to in progress: status moves, both stamps and the completion listing stay.
  state = manager.update_stage("02a-category-scan", "in_progress");
  EXPECT_EQ(state.stages["02a-category-scan"]["status"], "in_progress");
  EXPECT_EQ(state.stages["02a-category-scan"]["started"], "2025-12-24T16:40:04");
  EXPECT_EQ(state.stages["02a-category-scan"]["completed"], "2025-12-24T17:00:00.000250");
  EXPECT_EQ(state.stages_complete, Json::array({"02a-category-scan"}));

  // An empty artifact list empties; no list leaves it.
  EXPECT_EQ(manager.update_stage("02a-category-scan", "in_progress", std::vector<std::string>{})
                .stages["02a-category-scan"]["artifacts"],
            Json::array());

  // Completed without ever being in progress: a "completed" stamp and no "started".
  state = manager.update_stage("03a-full-app", "completed");
  EXPECT_FALSE(state.stages["03a-full-app"].contains("started"));
  EXPECT_EQ(keys_of(state.stages), (std::vector<std::string>{"02a-category-scan", "03a-full-app"}));
}

TEST_F(AnalysisTest, CurrentChunkTellsNotGivenFromNoValue) {
  AnalysisStateManager manager(root_ / "run", rules());
  manager.initialize("p");
  // With the fifth argument left out, the entry gets no current_chunk key at all.
  EXPECT_FALSE(manager.update_stage("03a1-q", "in_progress").stages["03a1-q"].contains("current_chunk"));
  EXPECT_EQ(
      manager.update_stage("03a1-q", "in_progress", std::nullopt, std::nullopt, 2).stages["03a1-q"]["current_chunk"],
      2);
  // A null chunk is stored as an explicit null.
  EXPECT_EQ(manager.update_stage("03a1-q", "in_progress", std::nullopt, std::nullopt, nullptr)
                .stages["03a1-q"]["current_chunk"],
            nullptr);
  // After NOT_PROVIDED, the key set by the previous call is still present and still null.
  const Json entry =
      manager.update_stage("03a1-q", "in_progress", std::nullopt, std::nullopt, AnalysisStateManager::NOT_PROVIDED)
          .stages["03a1-q"];
  ASSERT_TRUE(entry.contains("current_chunk"));
  EXPECT_EQ(entry["current_chunk"], nullptr);
  // The search text shows that state.json is written with ": " after keys, so the exact formatting
  // of the saved file matters to this check.
  EXPECT_NE(read_bytes(root_ / "run" / "state.json").find("\"current_chunk\": null"), std::string::npos);
}

TEST_F(AnalysisTest, MarkCompleteCompletesStagesInProgressInOrder) {
  parts_.clear();  // an empty set completes without a message
  AnalysisStateManager manager(root_ / "run", rules());
  manager.initialize("p");
  manager.update_stage("02b", "in_progress");
  // A pending stage in between shows that only in-progress stages are completed.
  manager.update_stage("02a", "pending");
  manager.update_stage("02c", "in_progress");
  set_clock(sys_days{2025y / 12 / 26});
  log::LogCapture capture;
  AnalysisState state = manager.mark_complete();
  EXPECT_TRUE(capture.records().empty());
  // 02b and 02c are completed in entry order and stamped with the clock time. 02a stays pending
  // and is not listed.
  EXPECT_EQ(state.stages_complete, Json::array({"02b", "02c"}));
  EXPECT_EQ(state.stages["02b"]["completed"], "2025-12-26T00:00:00");
  EXPECT_EQ(state.stages["02a"]["status"], "pending");
  EXPECT_EQ(state.workflow_complete, true);
  EXPECT_EQ(state.completed, "2025-12-26T00:00:00");
  set_clock(sys_days{2025y / 12 / 27});
  // A second mark_complete keeps the first completion time instead of the new clock, both in the
  // returned record and on disk.
  EXPECT_EQ(manager.mark_complete().completed, "2025-12-26T00:00:00");
  EXPECT_EQ(file_json(root_ / "run" / "state.json")["completed"], "2025-12-26T00:00:00");
}

TEST_F(AnalysisTest, ScopeACompletionCheck) {
  // The parts are listed in reverse. The expected messages still name missing parts in ascending
  // order, so the list is sorted before it is shown.
  parts_ = {"p8", "p7", "p6", "p5", "p4", "p3", "p2", "p1"};
  threshold_ = 2;
  struct Row {
    const char* name;
    std::string scope;
    std::vector<std::pair<std::string, std::string>> stages;  // update_stage calls
    std::vector<std::string> extra_complete;                  // ids put into stages_complete by hand
    std::string error;
    std::vector<std::string> warnings;
  };
  const Row rows[] = {
      {"threshold reached warns",
       "A",
       {{"p8", "completed"}, {"p1", "in_progress"}},
       {},
       "",
       {"Spec validation: 2/8 parts completed. Missing: p2, p3, p4..."}},
      {"below threshold refuses",
       "",
       {{"p1", "completed"}, {"p2", "in_progress"}, {"p2", "pending"}},
       {},
       "Cannot mark workflow complete: only 1/8 spec parts completed. Required: at least 2/8 (25%). "
       "Missing: p2, p3, p4, p5, p6...",
       {}},
      {"listed part counts without an entry",
       "A",
       {{"p1", "completed"}},
       {"p2"},
       "",
       {"Spec validation: 2/8 parts completed. Missing: p3, p4, p5..."}},
      {"all parts complete",
       "A",
       {{"p1", "completed"},
        {"p2", "completed"},
        {"p3", "completed"},
        {"p4", "completed"},
        {"p5", "completed"},
        {"p6", "completed"},
        {"p7", "completed"},
        {"p8", "completed"}},
       {},
       "",
       {}},
      {"scope B skips", "B", {}, {}, "", {}},
      {"scope a skips", "a", {}, {}, "", {}},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own folder, so no state carries over between rows.
    AnalysisStateManager manager(root_ / ("run" + std::to_string(n++)), rules());
    manager.initialize("p");
    manager.update_inputs({.scope = row.scope});
    for (const auto& [stage, status] : row.stages) manager.update_stage(stage, status);
    if (!row.extra_complete.empty()) {
      AnalysisState state = manager.load();
      for (const auto& id : row.extra_complete) state.stages_complete.push_back(id);
      // save writes a record edited outside the manager's own update calls.
      manager.save(state);
    }
    const std::string before = read_bytes(manager.state_file());
    log::LogCapture capture;
    if (!row.error.empty()) {
      EXPECT_EQ(testing::error_text<InvalidValueError>([&] { manager.mark_complete(); }), row.error);
      // On refusal state.json is unchanged byte for byte, so nothing, not even the completing of
      // in-progress stages, is saved before the check fails.
      EXPECT_EQ(read_bytes(manager.state_file()), before);
    } else {
      EXPECT_EQ(manager.mark_complete().workflow_complete, true);
      EXPECT_EQ(manager.load().workflow_complete, true);
    }
    // Warnings are compared exactly, so a row expecting none proves that nothing was logged.
    EXPECT_EQ(capture.messages(log::Level::warning, "quorvel.core.state"), row.warnings);
  }
}

TEST_F(AnalysisTest, ScopeAPartWithCompletedEntryCountsAndFixedPercentText) {
  parts_ = {"a", "b", "c"};
  threshold_ = 3;
  AnalysisStateManager manager(root_ / "run", rules());
  manager.initialize("p");
  AnalysisState state = manager.load();
  // An entry whose status is completed counts even when stages_complete does not list it, giving
  // 1/3. The expected text keeps "(25%)" although the threshold here is 3/3.
  state.stages["a"] = {{"status", "completed"}, {"artifacts", Json::array()}};  // not listed in stages_complete
  manager.save(state);
  EXPECT_EQ(testing::error_text<InvalidValueError>([&] { manager.mark_complete(); }),
            "Cannot mark workflow complete: only 1/3 spec parts completed. Required: at least 3/3 "
            "(25%). Missing: b, c...");
}

// ---- Artifacts ----------------------------------------------------------------------------

TEST_F(AnalysisTest, WriteDataRecordsReferenceOnceUnderTheCurrentStage) {
  AnalysisStateManager manager(root_ / "run", rules());
  manager.initialize("p");
  manager.update_stage("02a-category-scan", "in_progress");
  // With no stage named, the artifact is recorded under current_stage. The reference is stored
  // relative to the run folder, as data/<name>.
  const fs::path written = manager.write_data("category-patterns.json", "{\"a\": 1}");
  EXPECT_EQ(written, root_ / "run" / "data" / "category-patterns.json");
  EXPECT_EQ(read_bytes(written), "{\"a\": 1}");
  EXPECT_EQ(manager.load().stages["02a-category-scan"]["artifacts"], Json::array({"data/category-patterns.json"}));

  const ino_t before = inode_of(manager.state_file());
  // Writing the same name again overwrites the file. The reference is already listed, so the state
  // is not saved again, and the inode stays the same.
  manager.write_data("category-patterns.json", "{\"a\": 2}");
  EXPECT_EQ(read_bytes(written), "{\"a\": 2}");
  EXPECT_EQ(inode_of(manager.state_file()), before);  // not saved again

  // A stage without an entry: the file is written, nothing is recorded or saved.
  manager.write_data("other.json", "[]", "09-unknown");
  EXPECT_TRUE(fs::exists(root_ / "run" / "data" / "other.json"));
  EXPECT_EQ(inode_of(manager.state_file()), before);

  // A named stage wins over the current one; a sub-folder inside data/ is allowed.
  manager.update_stage("01b-input-collection", "completed");
  // The sub-folder is made first, because the test covers only the name check for nested paths.
  fs::create_directories(root_ / "run" / "data" / "sub");
  manager.write_data("sub/x.json", "{}", "02a-category-scan");
  EXPECT_EQ(manager.load().stages["02a-category-scan"]["artifacts"],
            Json::array({"data/category-patterns.json", "data/sub/x.json"}));
}

TEST_F(AnalysisTest, WriteDataWithoutStateFileWritesThenFails) {
  AnalysisStateManager manager(root_ / "run", rules());
  // The data file is written before the missing state file is noticed, unlike the operations that
  // fail before creating anything.
  EXPECT_THROW(manager.write_data("x.json", "{}"), NotFoundError);
  EXPECT_EQ(read_bytes(root_ / "run" / "data" / "x.json"), "{}");
  EXPECT_FALSE(fs::exists(root_ / "run" / "state.json"));
}

TEST_F(AnalysisTest, ArtifactNamesOutsideTheirFolderAreRefusedBeforeAnythingIsWritten) {
  const fs::path folder = root_ / "nest" / "run";
  AnalysisStateManager manager(folder, rules());
  manager.initialize("p");
  manager.update_stage("02a", "in_progress");
  // Removing both folders shows that a refused name causes neither folder to be created again.
  fs::remove_all(folder / "data");
  fs::remove_all(folder / "reports");
  const std::string state_before = read_bytes(manager.state_file());
  // "a/../b.json" would stay inside data/, but it is refused too, because any ".." part is
  // rejected. The absolute path is refused as well.
  const std::string names[] = {"../escape.json", "../../escape.json", "a/../../escape.json", "a/../b.json",
                               (root_ / "abs.json").string()};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testing::error_text<InvalidValueError>([&] { manager.write_data(name, "{}"); }),
              "Invalid artifact file name '" + name +
                  "': it must be a path inside the data folder (not absolute, no '..' part)");
    EXPECT_THROW(manager.write_report(name, "# r"), InvalidValueError);
  }
  EXPECT_FALSE(fs::exists(folder / "data"));
  EXPECT_FALSE(fs::exists(folder / "reports"));
  EXPECT_FALSE(fs::exists(folder / "escape.json"));
  EXPECT_FALSE(fs::exists(root_ / "nest" / "escape.json"));
  EXPECT_FALSE(fs::exists(root_ / "abs.json"));
  // The state file is untouched, so no reference was recorded for any refused name.
  EXPECT_EQ(read_bytes(manager.state_file()), state_before);
}

TEST_F(AnalysisTest, WriteReportReplacesOrAppends) {
  AnalysisStateManager manager(root_ / "run", rules());
  manager.initialize("p");
  manager.update_stage("05a-executive-summary", "in_progress");
  struct Row {
    const char* name;
    std::optional<std::string> existing;
    bool append;
    std::string expected;
  };
  const Row rows[] = {
      {"append after final line end", "old\n", true, "old\n\nnew"},
      {"append without final line end", "old", true, "old\nnew"},
      {"append reads CR LF as LF", "a\r\nb\rc", true, "a\nb\nc\nnew"},
      {"append to missing report", std::nullopt, true, "new"},
      {"replace", "old\n", false, "new"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string name = "r" + std::to_string(n++) + ".md";
    fs::create_directories(root_ / "run" / "reports");
    if (row.existing) write_bytes(root_ / "run" / "reports" / name, *row.existing);
    const fs::path path = manager.write_report(name, "new", row.append);
    EXPECT_EQ(read_bytes(path), row.expected);
  }
  // Each report, appended or replaced, is recorded once under the current stage as reports/<name>,
  // in writing order.
  EXPECT_EQ(manager.load().stages["05a-executive-summary"]["artifacts"],
            Json::array({"reports/r0.md", "reports/r1.md", "reports/r2.md", "reports/r3.md", "reports/r4.md"}));

  write_bytes(root_ / "run" / "reports" / "bad.md", "\xFF\xFE");
  // An existing report that is not valid UTF-8 fails the append before anything is written, and
  // its bytes stay as they were.
  EXPECT_THROW(manager.write_report("bad.md", "new", true), TextDecodingError);
  EXPECT_EQ(read_bytes(root_ / "run" / "reports" / "bad.md"), "\xFF\xFE");
}

// ---- File statistics and pattern counting -------------------------------------------------

TEST_F(AnalysisTest, FileStatistics) {
  AnalysisStateManager manager(root_ / "run", rules());
  fs::create_directories(root_ / "run" / "data");
  struct Row {
    const char* name;
    std::optional<std::string> bytes;
    std::string expected;  // the map's JSON text
  };
  const Row rows[] = {
      {"missing", std::nullopt, R"({"exists":false,"lines":0,"size_bytes":0,"size_kb":0})"},
      {"empty", "", R"({"exists":true,"lines":0,"size_bytes":0,"size_kb":0.0})"},
      {"128 bytes round half to even", std::string(128, 'a'),
       R"({"exists":true,"lines":1,"size_bytes":128,"size_kb":0.12})"},
      {"384 bytes round half to even", std::string(384, 'a'),
       R"({"exists":true,"lines":1,"size_bytes":384,"size_kb":0.38})"},
      {"1034 bytes", std::string(1034, 'a'), R"({"exists":true,"lines":1,"size_bytes":1034,"size_kb":1.01})"},
      {"two lines with final LF", "a\nb\n", R"({"exists":true,"lines":2,"size_bytes":4,"size_kb":0.0})"},
      {"two lines without final LF", "a\nb", R"({"exists":true,"lines":2,"size_bytes":3,"size_kb":0.0})"},
      {"two lines CR LF", "a\r\nb\r\n", R"({"exists":true,"lines":2,"size_bytes":6,"size_kb":0.01})"},
      {"lone CR and blank lines", "a\rb\n\n\nc", R"({"exists":true,"lines":5,"size_bytes":7,"size_kb":0.01})"},
      {"other line breaks",
       "a\vb\fc\x1c"
       "d\xC2\x85"
       "e\xE2\x80\xA8"
       "f\xE2\x80\xA9g\xE2\x80\xAAh",
       R"({"exists":true,"lines":7,"size_bytes":22,"size_kb":0.02})"},
      {"not UTF-8", "ab\xFF\ncd\n", R"({"exists":true,"lines":0,"size_bytes":7,"size_kb":0.01,"binary":true})"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string name = "data/f" + std::to_string(n++) + ".txt";
    if (row.bytes) write_bytes(root_ / "run" / name, *row.bytes);
    // A relative name is resolved against the analysis folder, not the working directory.
    EXPECT_EQ(manager.get_file_stats(name).dump(), row.expected);  // relative to the analysis folder
  }
  // Long runs through the eight-byte fast path, and an absolute path.
  std::string long_text;
  // Odd-numbered lines end in CR LF and even ones in LF, so both line-end forms run through long
  // stretches of plain text.
  for (int i = 0; i < 1000; ++i) long_text += "line with\ttab " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
  write_bytes(root_ / "long.txt", long_text);
  EXPECT_EQ(manager.get_file_stats(root_ / "long.txt")["lines"], 1000);
  EXPECT_EQ(manager.get_file_stats(root_ / "long.txt")["lines"], split_lines(long_text).size());
  // A directory is not a file to measure and raises FileSystemError.
  EXPECT_THROW(manager.get_file_stats(root_), FileSystemError);
}

TEST_F(AnalysisTest, LineCountAgreesWithLineSplittingOnMixedTexts) {
  // The manager is built on the test folder itself with no initialize, because file statistics do
  // not need a state file.
  AnalysisStateManager manager(root_, rules());
  const std::string pieces[] = {"a",
                                "bc",
                                "\n",
                                "\r",
                                "\r\n",
                                "\v",
                                "\x1d",
                                "\t",
                                "\xC3\xA9",
                                "\xC2\x85",
                                "\xE2\x80\xA8",
                                "\xE2\x80\xAA",
                                "0123456789abcdef0123456789abcdef"};
  // A fixed seed makes every run produce the same texts, so a failing round can be reproduced by
  // its number.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    // Short texts cross the 64-byte blocks; a few long ones cross the 64 KiB pieces.
    const std::size_t target = round % 20 == 0 ? 200'000 : rng() % 400;
    while (text.size() < target) {
      const std::size_t pick = rng() % std::size(pieces);
      text += pieces[pick];
      // Indices above 9 are the last three pieces. On even rounds, each pick of one of them also
      // appends up to 79 ASCII bytes.
      if (round % 2 == 0 && pick > 9) text += std::string(rng() % 80, 'x');  // long ASCII runs
    }
    SCOPED_TRACE("round " + std::to_string(round));
    write_bytes(root_ / "mixed.txt", text);
    // split_lines is the reference, so any text on which the two line counts disagree fails this
    // round.
    EXPECT_EQ(manager.get_file_stats("mixed.txt")["lines"], split_lines(text).size());
  }
  // A character across the first 64 KiB boundary is whole; a bad byte past it makes the file binary.
  std::string text(65535, 'a');
  // The 65535 'a' bytes put this three-byte sequence across the first 64 KiB boundary. A count of
  // 2 shows that it was decoded whole and taken as one line break.
  text += "\xE2\x80\xA8tail";
  write_bytes(root_ / "edge.txt", text);
  EXPECT_EQ(manager.get_file_stats("edge.txt")["lines"], 2);
  // The invalid byte sits well past the first 64 KiB, so the binary result shows that decoding
  // checks every piece and not just the start.
  text += std::string(70000, 'b') + "\xFF";
  write_bytes(root_ / "edge.txt", text);
  EXPECT_EQ(manager.get_file_stats("edge.txt")["binary"], true);
}

TEST_F(AnalysisTest, PatternCounting) {
  AnalysisStateManager manager(root_, rules());
  struct Row {
    const char* name;
    std::string text;
    std::string pattern;
    std::size_t expected;
  };
  const Row rows[] = {
      {"literal", "TODO a\nTODO b\nTODOTODO\n", "TODO", 4},
      {"caret anchors at text start only", "abc\nabc\nabc", "^abc", 1},
      {"dollar at end or before final LF", "x\nx\n", "x$", 1},
      {"empty matches counted", "abxd", "x*", 5},
      {"empty pattern", "abc", "", 4},
      {"empty matches between code points", "\xC3\xA9\xC3\xA9", "", 3},
      {"dot is one code point and no LF", "\xC3\xA9\n\xC3\xA9", ".", 2},
      {"CR LF read as LF", "a\r\nb\rc", "\\r", 0},
      {"line ends are LF after reading", "a\r\nb\rc", "\\n", 2},
      {"look-ahead", "foo1 foo2 bar3", "\\w+(?=\\d)", 3},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string name = "p" + std::to_string(n++) + ".txt";
    write_bytes(root_ / name, row.text);
    EXPECT_EQ(manager.count_pattern_matches(name, row.pattern), row.expected);
  }
  // A missing file counts 0 matches instead of raising.
  EXPECT_EQ(manager.count_pattern_matches("missing.txt", "x"), 0u);
  // Deep backtracking over a long text outgrows the JIT stack and still gets an answer.
  write_bytes(root_ / "deep.txt", std::string(200'000, 'a') + "c");
  EXPECT_EQ(manager.count_pattern_matches("deep.txt", "(a|bc)+c"), 1u);
  // An invalid pattern raises InvalidValueError, and text that is not UTF-8 raises
  // TextDecodingError, as with reports.
  EXPECT_THROW(manager.count_pattern_matches("p0.txt", "(unclosed"), InvalidValueError);
  write_bytes(root_ / "bad.txt", "\xFF");
  EXPECT_THROW(manager.count_pattern_matches("bad.txt", "x"), TextDecodingError);
}

// ---- Resume point and prompt context ------------------------------------------------------

TEST_F(AnalysisTest, ResumePoint) {
  AnalysisStateManager manager(root_ / "run", rules());
  manager.initialize("p");
  // The initial stage has no entry, so its status reads as pending.
  EXPECT_EQ(manager.get_current_stage(), (ResumePoint{"01a-initialization", "pending"}));

  AnalysisState state = manager.load();
  state.stages = {
      {"01a", {{"status", "completed"}}}, {"02a", {{"status", "in_progress"}}}, {"02b", {{"status", "in_progress"}}}};
  state.current_stage = "02b";
  manager.save(state);
  // The first in-progress entry in stage order wins over current_stage, so 02a is chosen although
  // current_stage is 02b.
  EXPECT_EQ(manager.get_current_stage(), (ResumePoint{"02a", "in_progress"}));

  state.stages["02a"]["status"] = "skipped";
  state.stages["02b"] = {{"artifacts", Json::array()}};
  manager.save(state);
  // With no stage in progress, current_stage is used. Its entry has no status, which reads as
  // pending.
  EXPECT_EQ(manager.get_current_stage(), (ResumePoint{"02b", "pending"}));

  state.current_stage = "01a";
  manager.save(state);
  // current_stage is reported with its recorded status even when that status is completed.
  EXPECT_EQ(manager.get_current_stage(), (ResumePoint{"01a", "completed"}));

  state.current_stage = "03a-full-app";
  manager.save(state);
  // A current stage with no entry at all reads as pending.
  EXPECT_EQ(manager.get_current_stage(), (ResumePoint{"03a-full-app", "pending"}));

  state.current_stage = "";
  manager.save(state);
  // An empty current_stage gives a resume point of two nulls.
  EXPECT_EQ(manager.get_current_stage(), (ResumePoint{nullptr, nullptr}));

  state.current_stage = "01a";
  state.stages["02a"]["status"] = "in_progress";
  state.workflow_complete = true;
  manager.save(state);
  // A complete workflow has no resume point, even with a stage still in progress.
  EXPECT_EQ(manager.get_current_stage(), (ResumePoint{nullptr, nullptr}));
}

TEST_F(AnalysisTest, PromptContextWithoutScoringFile) {
  const fs::path folder = root_ / ".analysis" / "project-20251224-164004";
  AnalysisStateManager manager(folder, rules());
  manager.initialize("/src/app", std::nullopt, "cli");
  manager.update_discovery_cache({{"components", Json::array({"A"})}});
  const Json context = manager.get_context_for_prompt();
  // Without a scoring file the context has these 21 keys in this order. The scoring keys, when
  // present, go after modernization_preferences.
  EXPECT_EQ(keys_of(context), (std::vector<std::string>{"analysis_dir",
                                                        "data_dir",
                                                        "reports_dir",
                                                        "project_path",
                                                        "scope",
                                                        "analysis_scope",
                                                        "context",
                                                        "concern_type",
                                                        "current_impl",
                                                        "target_impl",
                                                        "current_implementation",
                                                        "target_implementation",
                                                        "current_stage",
                                                        "current_stage_num",
                                                        "stages_complete",
                                                        "workflow_complete",
                                                        "common_artifacts_complete",
                                                        "chain_id",
                                                        "modernization_preferences",
                                                        "SONDEX_MODE",
                                                        "discovery_cache"}));
  EXPECT_EQ(context["analysis_dir"], folder.string());
  EXPECT_EQ(context["data_dir"], (folder / "data").string());
  // The stored scope is empty, but the context shows it as "A", and analysis_scope repeats it.
  EXPECT_EQ(context["scope"], "A");
  EXPECT_EQ(context["analysis_scope"], "A");
  // The chain id is the trailing eight digits, dash and six digits of the folder name.
  EXPECT_EQ(context["chain_id"], "20251224-164004");
  EXPECT_EQ(context["common_artifacts_complete"], false);
  EXPECT_EQ(context["SONDEX_MODE"], "cli");
  EXPECT_EQ(context["discovery_cache"], (Json{{"components", Json::array({"A"})}}));
  EXPECT_EQ(context["current_stage"], "01a-initialization");

  // A relative folder stays relative; a name ending in only five digits is its own chain id.
  AnalysisStateManager relative(fs::path("rel") / "project-20251224-16400", rules());
  EXPECT_EQ(relative.data_path().string(), "rel/project-20251224-16400/data");

  AnalysisStateManager short_name(root_ / "project-20251224-16400", rules());
  short_name.initialize("p");
  short_name.update_inputs({.scope = "B", .current_impl = "old"});
  short_name.update_stage("04a-report-chunks-1-3", "completed");
  short_name.update_stage("05a-executive-summary", "completed");
  const Json other = short_name.get_context_for_prompt();
  // With only five digits after the last dash, the name does not match, so the whole folder name
  // is the chain id.
  EXPECT_EQ(other["chain_id"], "project-20251224-16400");
  EXPECT_EQ(other["scope"], "B");
  EXPECT_EQ(other["analysis_scope"], "B");
  // current_implementation repeats current_impl.
  EXPECT_EQ(other["current_implementation"], "old");
  // Completing these two stages turns common_artifacts_complete on.
  EXPECT_EQ(other["common_artifacts_complete"], true);
}

TEST_F(AnalysisTest, ChainIdFromTheFolderName) {
  struct Row {
    const char* name;
    std::string folder;  // under the test folder
    std::string chain_id;
  };
  const Row rows[] = {
      {"trailing slash", "run-20251224-164004/", "20251224-164004"},
      {"undecodable byte before the stamp", "x\xFF-20251224-164004", "20251224-164004"},
      {"undecodable byte at the end", "x-20251224-164004\xFF", "x-20251224-164004\xFF"},
      {"undecodable byte inside the stamp",
       "x-2025\xFF"
       "1224-164004",
       "x-2025\xFF"
       "1224-164004"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AnalysisStateManager manager(root_ / row.folder, rules());
    manager.initialize("p");
    EXPECT_EQ(manager.get_context_for_prompt()["chain_id"], row.chain_id);
  }
}

TEST_F(AnalysisTest, PromptContextWithScoringFile) {
  AnalysisStateManager manager(root_ / "run", rules());
  manager.initialize("p");
  const fs::path scoring = root_ / "run" / "data" / "validation-scoring.json";
  struct Row {
    const char* name;
    std::string text;
    Json expected;  // the seven scoring keys
  };
  const Json empties = {{"complexity_score", ""},       {"complexity_rating", ""},  {"feasibility_inline", ""},
                        {"feasibility_greenfield", ""}, {"feasibility_hybrid", ""}, {"recommended_approach", ""},
                        {"confidence_percentage", ""}};
  const Row rows[] = {
      {"empty object", "{}", empties},
      {"not JSON", "{oops", empties},
      {"members",
       R"({"complexity": {"overall_score": 7.5, "rating": "High"},
           "feasibility": {"inline_upgrade": 40, "greenfield_rewrite": null, "hybrid_approach": {"x": 1},
                           "recommended_approach": "hybrid", "confidence_percentage": 80}, "other": 1})",
       {{"complexity_score", 7.5},
        {"complexity_rating", "High"},
        {"feasibility_inline", 40},
        {"feasibility_greenfield", nullptr},
        {"feasibility_hybrid", {{"x", 1}}},
        {"recommended_approach", "hybrid"},
        {"confidence_percentage", 80}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_bytes(scoring, row.text);
    const Json context = manager.get_context_for_prompt();
    // The seven scoring keys are added to the 21 base keys, always all seven, even when the file
    // gives none of them.
    ASSERT_EQ(context.size(), 28u);
    const std::vector<std::string> keys = keys_of(context);
    EXPECT_EQ(keys[18], "modernization_preferences");
    EXPECT_EQ(keys[26], "SONDEX_MODE");
    EXPECT_EQ(keys[27], "discovery_cache");
    Json scoring_keys = Json::object();
    // Indices 19 to 25 are the seven scoring keys, compared through dump so that their order is
    // checked too.
    for (std::size_t i = 19; i < 26; ++i) scoring_keys[keys[i]] = context[keys[i]];
    EXPECT_EQ(scoring_keys.dump(), row.expected.dump());
  }
  // A complexity value that is not an object is refused, unlike text that is not JSON, which is
  // tolerated.
  write_bytes(scoring, R"({"complexity": [1]})");
  EXPECT_THROW(manager.get_context_for_prompt(), MissingAttributeError);
  write_bytes(scoring, "\xFF");
  EXPECT_THROW(manager.get_context_for_prompt(), TextDecodingError);
  fs::remove(scoring);
  // A directory in place of the file cannot be read and is treated like an empty object, so the
  // scoring keys come back empty.
  fs::create_directory(scoring);  // unreadable: counts as "{}"
  EXPECT_EQ(manager.get_context_for_prompt()["complexity_score"], "");
}

}  // namespace
}  // namespace quorvel::core::state

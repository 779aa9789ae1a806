/*
 * Tests how get_workflow_state turns a feature folder's .state/state.json into a JSON summary, and
 * how get_available_docs lists the documents present. Each case writes the state text into a
 * temporary folder and compares whole dumps, so both values and member order matter. loaded builds
 * the usual summary after a successful load, and BASE is the summary without a state file. The two
 * pending blocks are the defaults when the file names neither review nor tests. Further tests
 * cover the coverage gap rule, task counts from tasks.md while implement is current, and which
 * file problems become members and which are thrown.
 */
#include "quorvel/setup/preflight/status.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/state/feature_state_manager.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel::setup::preflight {
namespace {
namespace fs = std::filesystem;
using quorvel::testing::TempDir;

// These five members also open a corrupt-file summary, which adds state_error and state_recovery
// to make the 7 checked below.
const Json BASE = Json::parse(
    R"({"has_state": false, "current_workflow": null, "current_stage": null, "workflow_complete": false,
        "stages_complete": []})");
const Json REVIEW_PENDING = Json::parse(R"({"status": "pending", "current_stage": null, "iterations": 0})");
// gap is derived rather than read, and it is present even when the state file has no tests block.
const Json TESTS_PENDING = Json::parse(
    R"({"status": "pending", "current_stage": null, "iterations": 0, "target_coverage": 0, "current_coverage": 0,
        "gap": 0})");

// The summary after a load: has_state, the three scan results, then review and tests.
Json loaded(Json current_workflow, Json current_stage, bool complete, Json stages, Json review = REVIEW_PENDING,
            Json tests = TESTS_PENDING) {
  // This initializer order is the member order the dump comparison expects.
  return {{"has_state", true},
          {"current_workflow", current_workflow},
          {"current_stage", current_stage},
          {"workflow_complete", complete},
          {"stages_complete", stages},
          {"review", review},
          {"tests", tests}};
}

struct StatusCase {
  const char* name;
  const char* state;  // the state file's text
  Json expected;
};

TEST(GetWorkflowState, SummarisesTheStateFile) {
  // These are exactly the four main workflows; the case using them expects workflow_complete true,
  // with implement current and no stage.
  const char* all_done =
      R"({"specify": {"status": "completed"}, "plan": {"status": "completed"}, "tasks": {"status": "completed"},
          "implement": {"status": "completed"}})";
  // Read together, the cases give this rule. A workflow in_progress wins, with its own
  // current_stage and an empty stages_complete. Otherwise specify, plan, tasks and implement are
  // scanned in order, collecting completed ones until the first pending or absent one, which
  // becomes current at 01-initialization. Statuses like blocked or skipped are passed over, and a
  // scan that finds none leaves current_workflow null.
  const StatusCase cases[] = {
      {"prompt in progress",
       R"({"specify": {"status": "completed"}, "clarify": {"status": "in_progress", "current_stage": "02-analyze"}})",
       loaded("clarify", "02-analyze", false, Json::array())},
      {"first pending main workflow", R"({"specify": {"status": "completed"}})",
       loaded("plan", "01-initialization", false, {"specify"})},
      {"pending before completed", R"({"plan": {"status": "completed"}})",
       loaded("specify", "01-initialization", false, Json::array())},
      {"other status passed over",
       R"({"specify": {"status": "completed"}, "plan": {"status": "blocked"}, "tasks": {"status": "pending"}})",
       loaded("tasks", "01-initialization", false, {"specify"})},
      {"all four completed", all_done, loaded("implement", nullptr, true, {"specify", "plan", "tasks", "implement"})},
      {"completed but analyze in progress",
       R"({"specify": {"status": "completed"}, "plan": {"status": "completed"}, "tasks": {"status": "completed"},
           "implement": {"status": "completed"}, "analyze": {"status": "in_progress", "current_stage": "03-x"}})",
       loaded("analyze", "03-x", false, Json::array())},
      {"nothing applies",
       R"({"specify": {"status": "skipped"}, "plan": {"status": "skipped"}, "tasks": {"status": "skipped"},
           "implement": {"status": "completed"}})",
       loaded(nullptr, nullptr, false, {"implement"})},
      {"review and tests figures",
       R"({"review": {"status": "in_progress", "current_stage": "02-r", "iterations": 3},
           "tests": {"status": "completed", "iterations": null, "target_coverage": 80, "current_coverage": 65}})",
       loaded("specify", "01-initialization", false, Json::array(),
              {{"status", "in_progress"}, {"current_stage", "02-r"}, {"iterations", 3}},
              {{"status", "completed"},
               {"current_stage", nullptr},
               {"iterations", 0},
               {"target_coverage", 80},
               {"current_coverage", 65},
               {"gap", 15}})},
      {"coverage above target", R"({"tests": {"target_coverage": 80, "current_coverage": 90}})",
       loaded("specify", "01-initialization", false, Json::array(), REVIEW_PENDING,
              {{"status", "pending"},
               {"current_stage", nullptr},
               {"iterations", 0},
               {"target_coverage", 80},
               {"current_coverage", 90},
               {"gap", 0}})},
      {"no target", R"({"tests": {"current_coverage": 40}})",
       loaded("specify", "01-initialization", false, Json::array(), REVIEW_PENDING,
              {{"status", "pending"},
               {"current_stage", nullptr},
               {"iterations", 0},
               {"target_coverage", 0},
               {"current_coverage", 40},
               {"gap", 0}})},
      {"no target: the current figure is shown as it is", R"({"tests": {"current_coverage": "n/a"}})",
       loaded("specify", "01-initialization", false, Json::array(), REVIEW_PENDING,
              {{"status", "pending"},
               {"current_stage", nullptr},
               {"iterations", 0},
               {"target_coverage", 0},
               {"current_coverage", "n/a"},
               {"gap", 0}})},
      {"fractional coverage", R"({"tests": {"target_coverage": 80, "current_coverage": 65.5}})",
       loaded("specify", "01-initialization", false, Json::array(), REVIEW_PENDING,
              {{"status", "pending"},
               {"current_stage", nullptr},
               {"iterations", 0},
               {"target_coverage", 80},
               {"current_coverage", 65.5},
               {"gap", 14.5}})},
  };
  // Worked gaps from these cases: 80 and 65 give 15, 80 and 65.5 give 14.5, and 80 and 90 give 0.
  // A missing target counts as 0 and gives gap 0, even with the text n/a as current figure. A null
  // iterations is shown as 0.
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // No mkdir precedes this, so write must create the .state folder itself.
    dir.write(".state/state.json", c.state);
    EXPECT_EQ(get_workflow_state(dir.path()).dump(), c.expected.dump());
  }
}

// The summary and the tests prompt's context share one gap rule: they used to differ for a
// boolean target, and the summary's subtraction overflowed for a negative current figure.
TEST(GetWorkflowState, CoverageGapFollowsThePromptContextsRule) {
  struct Row {
    const char* name;
    const char* figures;
    Json gap;
  };
  // true counts as 1, so 1 minus 0 gives 1. 9223372036854775807 minus -5 gives
  // 9223372036854775812, past int64's maximum, so the gap is unsigned. With current at
  // -9223372036854775808 the gap is 18446744073709551615, the largest uint64.
  const Row rows[] = {
      {"a boolean target counts as 1", R"("target_coverage": true, "current_coverage": 0)", 1},
      {"a difference past 64-bit signed stays exact",
       R"("target_coverage": 9223372036854775807, "current_coverage": -5)",
       Json(std::uint64_t{9223372036854775812ULL})},
      {"the lowest current figure",
       R"("target_coverage": 9223372036854775807, "current_coverage": -9223372036854775808)",
       Json(std::uint64_t{18446744073709551615ULL})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    dir.write(".state/state.json", std::string(R"({"tests": {)") + row.figures + "}}");
    const Json tests = get_workflow_state(dir.path())["tests"];
    // Comparing dumps also checks the number's kind, since unsigned, signed and float values print
    // differently.
    EXPECT_EQ(tests["gap"].dump(), row.gap.dump());
    // Feeding the summary's own figures back into coverage_gap keeps the two results from drifting
    // apart.
    EXPECT_EQ(tests["gap"], core::state::coverage_gap(tests["target_coverage"], tests["current_coverage"]));
  }
}

TEST(GetWorkflowState, NoStateFileGivesTheBaseKeys) {
  TempDir dir;
  EXPECT_EQ(get_workflow_state(dir.path()).dump(), BASE.dump());
  // A missing feature folder gives the same base summary as a folder without a state file.
  EXPECT_EQ(get_workflow_state(dir.path() / "missing").dump(), BASE.dump());
}

TEST(GetWorkflowState, TaskProgressWhileImplementIsCurrent) {
  TempDir dir;
  dir.write(".state/state.json",
            R"({"specify": {"status": "completed"}, "plan": {"status": "completed"},
                "tasks": {"status": "completed"}, "implement": {"status": "in_progress"}})");
  dir.write("tasks.md",
            "# Tasks\n- [X] [T001] done\n- [ ] open without id\n- [ ] [T003] next\n- [x] [T004] lower case\n"
            "  - [X] indented\n* [X] other marker\n- [ ] [T9x] not an id\n");
  const Json summary = get_workflow_state(dir.path());
  EXPECT_EQ(summary["current_workflow"], "implement");
  // Four lines count toward tasks_total, and only the capital-X [T001] line counts as done.
  EXPECT_EQ(summary["tasks_completed"], 1);
  EXPECT_EQ(summary["tasks_total"], 4);
  // The open line without an id is passed over, so T003 is next.
  EXPECT_EQ(summary["next_task_id"], "T003");
  // The task members come before review and tests.
  std::vector<std::string> keys;
  for (const auto& item : summary.items()) keys.push_back(item.key());
  EXPECT_EQ(join(keys, ","),
            "has_state,current_workflow,current_stage,workflow_complete,stages_complete,tasks_completed,tasks_total,"
            "next_task_id,review,tests");

  dir.write("tasks.md", "- [X] a\n");
  const Json no_open = get_workflow_state(dir.path());
  EXPECT_EQ(no_open["tasks_total"], 1);
  // With no open line, next_task_id is left out rather than set empty or null.
  EXPECT_FALSE(no_open.contains("next_task_id"));

  // Not implement: no counts, even with tasks.md present.
  dir.write(".state/state.json", R"({"specify": {"status": "completed"}})");
  // The counts depend on implement being current, not on tasks.md existing.
  EXPECT_FALSE(get_workflow_state(dir.path()).contains("tasks_total"));
}

TEST(GetWorkflowState, ProblemsWithTheStateFileBecomeMembers) {
  // A number beyond a double and a value nested past the limit are corrupt files too: the
  // library's parse once let the first escape as its own exception.
  const std::pair<const char*, std::string> corrupt[] = {
      {"corrupt JSON", "{\"specify\": "},
      {"number beyond a double", R"({"specify": {"iterations": 1e400}})"},
      {"nested 65,600 deep", "{\"specify\": " + std::string(65'600, '[') + std::string(65'600, ']') + "}"},
  };
  for (const auto& [name, text] : corrupt) {
    SCOPED_TRACE(name);
    TempDir dir;
    // write returns the full file path, which appears inside both messages.
    const fs::path file = dir.write(".state/state.json", text);
    const Json summary = get_workflow_state(dir.path());
    EXPECT_EQ(summary.size(), 7u);
    EXPECT_EQ(summary["has_state"], false);
    const std::string error = summary["state_error"];
    // Only the prefix is fixed; the text after it comes from the parser.
    EXPECT_TRUE(error.starts_with(file.string() + " is corrupted: ")) << error;
    EXPECT_EQ(summary["state_recovery"],
              "Delete " + file.string() + " and restart workflow, or manually fix the JSON syntax");
  }
  {
    SCOPED_TRACE("state file is a folder");
    TempDir dir;
    // A folder at the state path cannot be read, so it gives the read-error form with errno 21 and
    // a different recovery hint than corruption.
    const fs::path file = dir.mkdir(".state/state.json");
    const Json summary = get_workflow_state(dir.path());
    EXPECT_EQ(summary["has_state"], false);
    EXPECT_EQ(summary["state_error"],
              "Cannot read " + file.string() + ": [Errno 21] Is a directory: '" + file.string() + "'");
    EXPECT_EQ(summary["state_recovery"], "Check file system and try again");
  }
  {
    SCOPED_TRACE("wrong shape");
    TempDir dir;
    // Valid JSON whose specify is a text rather than an object gives a warning, not an error, and
    // the summary stops before review and tests.
    dir.write(".state/state.json", R"({"specify": "done"})");
    const Json summary = get_workflow_state(dir.path());
    EXPECT_EQ(summary["has_state"], false);
    const std::string warning = summary["state_warning"];
    EXPECT_TRUE(warning.starts_with("Could not fully parse state: ")) << warning;
    EXPECT_FALSE(summary.contains("state_error"));
    EXPECT_FALSE(summary.contains("review"));
  }
}

TEST(GetWorkflowState, OtherErrorsPassToTheCaller) {
  TempDir dir;
  // \xff is not valid UTF-8; the decoding failure is thrown instead of becoming state_error.
  dir.write(".state/state.json", "{\"specify\": {\"status\": \"\xff\"}}");
  EXPECT_THROW(get_workflow_state(dir.path()), TextDecodingError);

  dir.write(".state/state.json", R"({"implement": {"status": "in_progress"}})");
  // tasks.md is read only because implement is in progress, and the failure to read it as a folder
  // is thrown.
  dir.mkdir("tasks.md");
  EXPECT_THROW(get_workflow_state(dir.path()), FileSystemError);

  dir.write(".state/state.json", R"({"tests": {"target_coverage": "80"}})");
  // A text target, or a numeric target with a text current figure, throws TypeError, whereas with
  // no target a text current figure is shown as it is.
  EXPECT_THROW(get_workflow_state(dir.path()), TypeError);
  dir.write(".state/state.json", R"({"tests": {"target_coverage": 80, "current_coverage": "n/a"}})");
  EXPECT_THROW(get_workflow_state(dir.path()), TypeError);
}

TEST(GetAvailableDocs, TableOrderAndOnlyWhatExists) {
  TempDir dir;
  dir.write("tasks.md", "");
  dir.write("spec.md", "");
  dir.mkdir("quickstart.md");  // any kind of entry counts
  dir.write("notes.md", "");
  const Json docs = get_available_docs(dir.path());
  // Order follows the description table (spec, tasks, quickstart), not creation order; notes.md
  // has no table entry and is left out.
  const Json expected = {
      {{"file", "spec.md"}, {"description", "Specification"}, {"path", (dir.path() / "spec.md").string()}},
      {{"file", "tasks.md"}, {"description", "Task List"}, {"path", (dir.path() / "tasks.md").string()}},
      {{"file", "quickstart.md"},
       {"description", "Quickstart Guide"},
       {"path", (dir.path() / "quickstart.md").string()}},
  };
  EXPECT_EQ(docs.dump(), expected.dump());
  // A missing folder gives an empty array rather than an error.
  EXPECT_EQ(get_available_docs(dir.path() / "missing"), Json::array());
}

}  // namespace
}  // namespace quorvel::setup::preflight

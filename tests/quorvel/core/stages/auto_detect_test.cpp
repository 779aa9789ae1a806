// The two resume rules, the recovery path of a feature state file and shell quoting.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "quorvel/base/errors.hpp"
#include "quorvel/core/stages/stages.hpp"
#include "tests/quorvel/core/stages/fixture.hpp"

namespace quorvel::core::stages {
namespace {

// Builds n stage ids of the form "0<i>-s<i>", so ids(3) gives "01-s1", "02-s2", "03-s3". The
// prefix is always a single "0", so from ten on the ids read "010-s10"; the rows below stay within
// the ids they name.
std::vector<std::string> ids(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("0" + std::to_string(i) + "-s" + std::to_string(i));
  return out;
}

using AutoDetectStage = RepoTest;

// Each row writes a "plan" record and checks the 1-based stage offered. A completed record offers
// the last stage whatever it names: "01-s1" with 9 stages gives 9. An in-progress "03-s3" gives 4,
// the stage after it. A pending record already at the last stage stays at 4 instead of stepping
// past the end. A missing file, a missing or empty current stage, or a record that is not an
// object all give 1.
TEST_F(AutoDetectStage, ResumesByPosition) {
  struct Row {
    const char* name;
    const char* plan;  // the plan record in the state file, or nullptr for no state file
    int stage_count;
    int expected;
  };
  const Row rows[] = {
      {"no state file", nullptr, 4, 1},
      {"nothing recorded", R"({"status": "pending"})", 4, 1},
      {"completed offers the last stage", R"({"status": "completed", "current_stage": "01-s1"})", 9, 9},
      {"after the third", R"({"status": "in_progress", "current_stage": "03-s3"})", 9, 4},
      {"last and pending stays last", R"({"status": "pending", "current_stage": "04-s4"})", 4, 4},
      {"in progress without a stage", R"({"status": "in_progress", "current_stage": ""})", 4, 1},
      {"record of the wrong shape", R"("plan as text")", 4, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The specs folder is wiped for every row, so a state file from an earlier row cannot satisfy
    // a row that expects none.
    fs::remove_all(repo_.path() / "specs");
    repo_.mkdir("specs/001-x");
    if (row.plan != nullptr) {
      // The record sits under "plan" beside an empty "feature" object, so the plan record is the
      // only thing that differs between rows.
      write("specs/001-x/.state/state.json", std::string(R"({"feature": {}, "plan": )") + row.plan + "}");
    }
    EXPECT_EQ(_auto_detect_stage("plan", "001-x", ids(row.stage_count)), row.expected);
  }
}

// With no folder argument the detector falls back to the current branch. On main, or for a folder
// that does not exist, it offers 1. Once on branch 002-y with plan in progress at 02-s2, it offers
// 3, the stage after the recorded one.
TEST_F(AutoDetectStage, FindsTheFolderOfTheBranchOrNone) {
  EXPECT_EQ(_auto_detect_stage("plan", std::nullopt, ids(4)), 1) << "main, no feature folder";
  EXPECT_EQ(_auto_detect_stage("plan", "009-missing", ids(4)), 1);
  repo_.checkout("002-y");
  feature("002-y");
  // The record is written through the state manager, so the detector reads the same layout the
  // runner writes.
  state::FeatureStateManager(fs::path("specs/002-y")).update_prompt("plan", "02-s2", "in_progress");
  EXPECT_EQ(_auto_detect_stage("plan", std::nullopt, ids(4)), 3);
  EXPECT_EQ(_auto_detect_stage("plan", "", ids(4)), 3) << "an empty folder argument counts as none";
}

// A recorded id missing from the list restarts at stage 1 and writes a three-line warning to the
// stream it is given. The listing shows at most the first five ids and appends "..." only when
// more exist.
TEST_F(AutoDetectStage, UnknownRecordedStageWarnsAndRestarts) {
  feature("001-x");
  state::FeatureStateManager(fs::path("specs/001-x")).update_prompt("plan", "99-gone", "in_progress");
  // Seven and five ids cover both sides of the five-id cutoff: 7 ends in "05-s5...", while exactly
  // 5 ends in "05-s5" with no ellipsis.
  for (int count : {7, 5}) {
    SCOPED_TRACE(count);
    std::ostringstream out;
    EXPECT_EQ(_auto_detect_stage_of("plan", fs::path("specs/001-x"), ids(count), out, false), 1);
    const std::string expected_ids =
        count == 7 ? "01-s1, 02-s2, 03-s3, 04-s4, 05-s5..." : "01-s1, 02-s2, 03-s3, 04-s4, 05-s5";
    EXPECT_EQ(out.str(),
              "Warning: Stage '99-gone' not found in available stages\n"
              "  Available stages: " +
                  expected_ids +
                  "\n"
                  "  Restarting workflow from stage 1\n");
  }
}

// Read errors pass through instead of restarting at stage 1: a truncated object throws
// JsonSyntaxError, and a file one byte over the size limit throws InvalidValueError.
TEST_F(AutoDetectStage, CorruptOrOversizedStateFilePassesThrough) {
  write("specs/001-x/.state/state.json", "{\"plan\": ");
  EXPECT_THROW(_auto_detect_stage("plan", "001-x", ids(4)), JsonSyntaxError);
  // Resizing pads the same invalid text with zero bytes. Getting InvalidValueError rather than
  // JsonSyntaxError therefore shows that the size is checked before any parsing.
  fs::resize_file(repo_.path() / "specs/001-x/.state/state.json", constants::MAX_FILE_SIZE_BYTES + 1);
  try {
    _auto_detect_stage("plan", "001-x", ids(4));
    // FAIL sits inside the try, so a call that returns normally counts as a failure instead of
    // passing silently.
    FAIL() << "no error";
  } catch (const InvalidValueError& e) {
    EXPECT_TRUE(starts_with(e.what(), "File too large: ")) << e.what();
  }
}

using AutoDetectDeepwiki = RepoTest;

// An expected nullopt means nothing is left to run. The next stage follows the highest completed
// number, not the count: 03 and 01 done gives 4. A pending current stage runs again (2). An
// in-progress or missing status counts as done (3). A skipped stage right after the highest is
// offered again. P1 covers stages 01 to 03, so P2 continues at 4, and "p1" in lower case matches
// too. Completed ids outside the priority's stages are ignored. A completed 07-index alone
// finishes a full run.
TEST_F(AutoDetectDeepwiki, ResumesAfterTheHighestCompletedStageOfThePriority) {
  struct Row {
    const char* name;
    const char* state;  // wiki/state.json, or nullptr for none
    std::optional<std::string> priority;
    std::optional<int> expected;
  };
  const Row rows[] = {
      {"no state", nullptr, std::nullopt, 1},
      {"no state, P1", nullptr, "P1", 1},
      {"marked complete", R"({"workflow_complete": true})", std::nullopt, std::nullopt},
      {"completed out of order", R"({"stages_complete": ["03-overview", "01-check-sondex"]})", std::nullopt, 4},
      {"pending current runs again",
       R"({"stages_complete": ["01-check-sondex", "03-overview", "04-components"],
           "current_stage": "02-discover-structure", "current_status": "pending"})",
       std::nullopt, 2},
      {"in progress counts as done",
       R"({"stages_complete": ["01-check-sondex"], "current_stage": "02-discover-structure",
           "current_status": "in_progress"})",
       std::nullopt, 3},
      {"empty status counts as done", R"({"current_stage": "02-discover-structure"})", std::nullopt, 3},
      {"in progress and last of P1",
       R"({"stages_complete": ["01-check-sondex"], "current_stage": "03-overview", "current_status": "in_progress"})",
       "P1", std::nullopt},
      {"skipped right after the highest is offered again",
       R"({"stages_complete": ["01-check-sondex"], "current_stage": "02-discover-structure",
           "current_status": "skipped"})",
       std::nullopt, 2},
      {"P1 done, P2 continues", R"({"stages_complete": ["01-check-sondex", "02-discover-structure", "03-overview"]})",
       "P2", 4},
      {"P1 done, lower-case p1 is done too",
       R"({"stages_complete": ["01-check-sondex", "02-discover-structure", "03-overview"]})", "p1", std::nullopt},
      {"completed ids outside the filter are ignored", R"({"stages_complete": ["06-guides", "zz-unknown"]})", "P1", 1},
      {"a whole run done", R"({"stages_complete": ["07-index"]})", std::nullopt, std::nullopt},
      {"record of the wrong shape", R"([1, 2])", std::nullopt, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Removing the default wiki folder clears the previous row's state; rows with a null state
    // then read no file at all.
    fs::remove_all(repo_.path() / "wiki");
    if (row.state != nullptr) write("wiki/state.json", row.state);
    // The wiki folder argument is nullopt, so every row reads wiki/state.json from the default
    // folder.
    EXPECT_EQ(_auto_detect_deepwiki_stage({}, row.priority, std::nullopt), row.expected);
  }
}

// The third argument picks the folder whose state.json is read. With "docs/w", 01 is done and 2 is
// offered. An empty string means the default folder, which has no file yet, so 1. Once the default
// file holds invalid text the call throws rather than restarting.
TEST_F(AutoDetectDeepwiki, ReadsTheWikiFolderItIsGiven) {
  write("docs/w/state.json", R"({"stages_complete": ["01-check-sondex"]})");
  EXPECT_EQ(_auto_detect_deepwiki_stage({}, std::nullopt, "docs/w"), 2);
  EXPECT_EQ(_auto_detect_deepwiki_stage({}, std::nullopt, ""), 1) << "empty: the default folder";
  write("wiki/state.json", "not json");
  EXPECT_THROW(_auto_detect_deepwiki_stage({}, std::nullopt, std::nullopt), JsonSyntaxError);
}

// The path is the folder argument with "/.state/state.json" appended. A bare name such as
// "007-login" is first put under "specs/". Rows already under specs/, absolute POSIX paths, drive
// letters, UNC shares, backslash paths and a bare "x:" are kept as written. Nullopt and the empty
// string both give the "<feature-dir>" placeholder.
TEST(BuildStatePath, NamesTheStateFileOfTheFolderArgument) {
  const std::pair<std::optional<std::string>, std::string> rows[] = {
      {std::nullopt, "specs/<feature-dir>/.state/state.json"},
      {"", "specs/<feature-dir>/.state/state.json"},
      {"007-login", "specs/007-login/.state/state.json"},
      {"specs/007-login", "specs/007-login/.state/state.json"},
      {"/srv/repo/specs/007-login", "/srv/repo/specs/007-login/.state/state.json"},
      {"C:\\work\\007", "C:\\work\\007/.state/state.json"},
      {"\\\\server\\share", "\\\\server\\share/.state/state.json"},
      {"specs\\007", "specs\\007/.state/state.json"},
      {"x:", "x:/.state/state.json"},
  };
  // value_or labels the nullopt row in failure output, since it has no text of its own.
  for (const auto& [dir, expected] : rows) EXPECT_EQ(_build_state_path(dir), expected) << dir.value_or("(none)");
}

}  // namespace
}  // namespace quorvel::core::stages

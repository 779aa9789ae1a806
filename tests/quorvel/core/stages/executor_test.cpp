// The workflow executor on the real tables, reached through the runner: guards reported with
// their three texts, prompt fragments, the stage that creates the feature, and the resume roads
// of a feature workflow and of the wiki.
#include "quorvel/core/executor/executor.hpp"

#include <gtest/gtest.h>

#include "quorvel/base/errors.hpp"
#include "quorvel/core/stages/stages.hpp"
#include "quorvel/core/state/wiki_state_manager.hpp"
#include "quorvel/core/workflow/registry/registry.hpp"
#include "tests/quorvel/core/stages/fixture.hpp"

namespace quorvel::core::stages {
namespace {

using workflow::definitions::Guard;

// fake_ is never set here, so seams() installs no executor factory. Each command therefore runs on
// the real executor of its workflow table, and run returns the prompt text that executor prints.
class Executor : public RepoTest {
 protected:
  std::string run(std::string_view command, std::optional<std::int64_t> stage = std::nullopt,
                  std::optional<std::string> feature_dir = std::nullopt, std::optional<Json> context = std::nullopt) {
    return run_staged_captured(command, stage, feature_dir, context);
  }
  // Returns the guard at position index of a numbered stage. find_workflow and get_stage_by_num
  // results are dereferenced unchecked, so callers must name a workflow and stage that exist; at()
  // throws on a bad index.
  static const Guard& guard(std::string_view workflow, int stage, std::size_t index) {
    return workflow::registry::find_workflow(workflow)->get_stage_by_num(stage)->guards.at(index);
  }
};

// The context keeps keys in the order given ("b" before "a"). A key repeated in the initializer
// list throws DuplicateKeyError, whose text names that key.
TEST(ExecutionContext, RefusesAKeyGivenTwiceByName) {
  using executor::ExecutionContext;
  const ExecutionContext ok({{"b", 1}, {"a", "x"}});
  EXPECT_EQ(keys_of(ok.values()), (std::vector<std::string>{"b", "a"}));
  try {
    ExecutionContext({{"command", "plan"}, {"scope", "A"}, {"command", "x"}});
    FAIL() << "no error";
  } catch (const DuplicateKeyError& e) {
    EXPECT_EQ(std::string(e.what()), "Duplicate key in the execution context: 'command'");
  }
}

// The first guard of review stage 1 refuses the run. The report carries that guard's own type,
// message and recovery command, and no prompt is printed. The state still shows review in progress
// at 01-review, so progress is written before the guards are checked.
TEST_F(Executor, AFailedGuardIsReportedWithItsThreeTextsAfterTheProgressRecord) {
  const fs::path folder = feature("001-login");
  const std::string out = run("review", 1, "001-login", Json{{"iterations", 10}});
  const Guard& g = guard("review", 1, 0);
  ASSERT_TRUE(reporter_.last_error().has_value());
  EXPECT_EQ(reporter_.last_error()->type, g.error_type);
  EXPECT_EQ(reporter_.last_error()->message, g.error_message);
  EXPECT_EQ(reporter_.last_error()->recovery_cmd, g.recovery_cmd);
  EXPECT_EQ(out, "") << "no prompt for a refused stage";
  EXPECT_EQ(state_of(folder)["review"]["status"], "in_progress");
  EXPECT_EQ(state_of(folder)["review"]["current_stage"], "01-review");

  // Without a folder both feature guards fail, each reported.
  reset_reports();
  // With a folder that does not exist both plan guards fail: two errors are counted, the last is
  // the second guard's, and the folder is not created.
  run("plan", 1, "009-missing");
  EXPECT_EQ(reporter_.error_count(), 2);
  EXPECT_EQ(reporter_.last_error()->type, guard("plan", 1, 1).error_type);
  EXPECT_FALSE(fs::exists("specs/009-missing"));
}

// A stage prints a header "== <command>: stage N of M, <id> (<name>) ==" followed by the fragment
// file's text. When the file is absent it prints a line naming the missing path instead, as the
// 03-research case shows.
TEST_F(Executor, PrintsFragmentsFromThePromptsFolderOrNamesThem) {
  const fs::path folder = feature("001-login");
  write("prompts/plan/02-setup.md", "Set up the plan for [FEATURE].");
  EXPECT_EQ(run("plan", 2, "001-login"),
            "== plan: stage 2 of 4, 02-setup (Setup) ==\nSet up the plan for [FEATURE].\n");
  EXPECT_EQ(run("plan", 3, "001-login"),
            "== plan: stage 3 of 4, 03-research (Research & Initial Plan) ==\n"
            "Prompt fragment 03-research of stage 03-research (Research & Initial Plan): no file "
            "prompts/plan/03-research.md in the repository\n");

  // A chunked stage prints its chunks for the scope, in order.
  repo_.mkdir(".analysis/run1");
  // Only the middle chunk gets a file. The first and third chunks therefore print their "not
  // found" lines, and the offsets of the three pieces show the print order.
  write("prompts/analyze-project/03b2-migration-strategy.md", "second chunk\n");
  // Stage 10 of analyze-project with scope B prints chunks 03b1 to 03b3 of that scope; the
  // analysis folder it is given must exist.
  const std::string out =
      run("analyze-project", 10, std::nullopt, Json{{"scope", "B"}, {"analysis_dir", ".analysis/run1"}});
  EXPECT_FALSE(reporter_.last_error().has_value()) << reporter_.last_error()->message;
  const std::size_t first = out.find("Prompt fragment 03b1-abstraction-assessment ");
  const std::size_t second = out.find("second chunk\n");
  const std::size_t third = out.find("Prompt fragment 03b3-effort-success ");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_NE(third, std::string::npos);
  // Stage 16 with scope B lists the 06e fragment but none of the 06a1 chunks, which the assertion
  // message marks as scope A's.
  const std::string scoped =
      run("analyze-project", 16, std::nullopt, Json{{"scope", "B"}, {"analysis_dir", ".analysis/run1"}});
  EXPECT_NE(scoped.find("Prompt fragment 06e-cross-cutting-artifacts "), std::string::npos) << scoped;
  EXPECT_EQ(scoped.find("06a1-functional-spec-legacy-part1"), std::string::npos) << "scope A's chunks";
}

// Specify stage 3 with no folder builds one from the feature text: "Export reports" becomes
// specs/001-export-reports, a branch of the same name is checked out, and the new state holds the
// description, the jira value and specify in progress at 03-branch-setup.
TEST_F(Executor, TheFolderCreatingStageMakesTheFeatureOnlyWithoutAFolder) {
  const std::string out = run("specify", 3, std::nullopt, Json{{"feature", "Export reports"}, {"jira", "PROJ-7"}});
  EXPECT_FALSE(reporter_.last_error().has_value());
  EXPECT_NE(out.find("Created feature folder: specs/001-export-reports\n"), std::string::npos) << out;
  EXPECT_EQ(strip(repo_.git({"rev-parse", "--abbrev-ref", "HEAD"})), "001-export-reports");
  const Json saved = state_of("specs/001-export-reports");
  EXPECT_EQ(saved["feature"]["description"], "Export reports");
  EXPECT_EQ(saved["feature"]["jira"], "PROJ-7");
  EXPECT_EQ(saved["specify"]["status"], "in_progress");
  EXPECT_EQ(saved["specify"]["current_stage"], "03-branch-setup");

  // With a folder it creates nothing; without a feature the guard refuses first.
  run("specify", 3, "002-given", Json{{"feature", "Other"}});
  // With a folder argument nothing is created, neither the given name nor a folder derived from
  // the feature text.
  EXPECT_FALSE(fs::exists("specs/002-given"));
  EXPECT_FALSE(fs::exists("specs/002-other"));
  // Back on main no branch supplies a feature, so a call without --feature is refused by its
  // guard, reported as "Missing --feature", before any folder is made.
  repo_.git({"checkout", "-q", "main"});
  run("specify", 3);
  EXPECT_EQ(reporter_.last_error()->type, "Missing --feature");
  EXPECT_FALSE(fs::exists("specs/002-feature"));
}

// Without --stage each call detects the next stage from the state the previous call wrote. The
// checkout lets the branch resolve the folder. The first call offers 01, then each later call
// offers the stage after the recorded one. 04-design is the last stage, so it completes the
// prompt, and a fifth call offers 04-design again under the completed rule.
TEST_F(Executor, PlanResumesCallAfterCallToCompleted) {
  repo_.checkout("001-login");
  const fs::path folder = feature("001-login");
  const std::vector<std::string> expected = {"01-initialization", "02-setup", "03-research", "04-design", "04-design"};
  for (const std::string& id : expected) {
    SCOPED_TRACE(id);
    const std::string out = run("plan");
    EXPECT_NE(out.find(", " + id + " ("), std::string::npos) << out;
    EXPECT_EQ(state_of(folder)["plan"]["current_stage"], id);
  }
  EXPECT_EQ(state_of(folder)["plan"]["status"], "completed");
  EXPECT_FALSE(reporter_.last_error().has_value());
}

// With P1 in docs/w, calls run 01 to 03 one at a time. The next call finds nothing left under P1
// and reports completion with the priority in the summary, but leaves workflow_complete false.
// Without a priority, calls continue through 04 to 07 with no completion report. One more call
// then reports completion, sets the flag and shows all seven stages recorded.
TEST_F(Executor, DeepwikiResumesByPriorityAndCompletes) {
  const Json p1 = {{"priority", "P1"}, {"wiki_dir", "docs/w"}};
  for (const char* id : {"01-check-sondex", "02-discover-structure", "03-overview"}) {
    EXPECT_NE(run("deepwiki", std::nullopt, std::nullopt, p1).find(id), std::string::npos) << id;
  }
  run("deepwiki", std::nullopt, std::nullopt, p1);
  ASSERT_TRUE(reporter_.last_completion().has_value());
  EXPECT_EQ(reporter_.last_completion()->summary, "All (priority P1) stages have been completed.");
  const state::WikiStateManager manager(fs::path("docs/w"));
  EXPECT_EQ(manager.load().workflow_complete, false) << "a partial run marks nothing";

  reset_reports();
  const Json full = {{"wiki_dir", "docs/w"}};
  for (const char* id : {"04-components", "05-api-reference", "06-guides", "07-index"}) {
    EXPECT_NE(run("deepwiki", std::nullopt, std::nullopt, full).find(id), std::string::npos) << id;
    EXPECT_FALSE(reporter_.last_completion().has_value());
  }
  run("deepwiki", std::nullopt, std::nullopt, full);
  ASSERT_TRUE(reporter_.last_completion().has_value());
  EXPECT_EQ(manager.load().workflow_complete, true);
  EXPECT_EQ(manager.load().stages_complete.size(), 7u);
  EXPECT_FALSE(fs::exists("wiki")) << "the default folder is untouched";
}

}  // namespace
}  // namespace quorvel::core::stages

/*
 * Tests FeatureStateManager::get_prompt_context and get_next_action on a feature initialized at
 * specs/001-login inside a temporary working directory. Each test changes the stored state through
 * edit, which loads, changes and saves the state, so the manager reads it back from disk. The
 * context always has five base keys in a fixed order. A jira key, document paths, and extra keys
 * for the review and tests prompts are added only under the conditions shown. get_next_action
 * picks a prompt and stage from prompt statuses and a stage-order function.
 */
#include <gtest/gtest.h>

#include "quorvel/base/clock.hpp"
#include "quorvel/base/errors.hpp"
#include "quorvel/core/prompts/prompts.hpp"
#include "quorvel/core/state/feature_state_manager.hpp"
#include "test_files.hpp"
#include "testing/kit/keys_of.hpp"

namespace quorvel::core::state {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

using quorvel::testing::keys_of;

class PromptContextTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: tmp first, then cwd switches into it, then manager
  // takes a path relative to that folder.
  PromptContextTest() : cwd(tmp.path()), manager(fs::path("specs") / "001-login") {
    manager.initialize(FeatureMetadata("login", "Add login"));
  }
  // Rewrites the stored state through `change`.
  template <typename F>
  void edit(F&& change) {
    FeatureState s = manager.load();
    change(s);
    manager.save(s);
  }
  TempDir tmp;
  testing::ScopedCwd cwd;
  FeatureStateManager manager;
};

TEST_F(PromptContextTest, FreshFeatureGivesTheFiveBaseKeys) {
  const Json context = manager.get_prompt_context("plan", "01-x");
  EXPECT_EQ(keys_of(context),
            (std::vector<std::string>{"feature_dir", "feature_name", "feature_description", "date", "SONDEX_MODE"}));
  EXPECT_EQ(context["feature_dir"], "specs/001-login");
  EXPECT_EQ(context["feature_name"], "login");
  EXPECT_EQ(context["date"], clock::today());
  EXPECT_EQ(context["SONDEX_MODE"], "none");
}

TEST_F(PromptContextTest, JiraOnlyWhenSet) {
  // An empty jira string is treated like an unset one.
  edit([](FeatureState& s) { s.feature.jira = ""; });
  EXPECT_FALSE(manager.get_prompt_context("plan", "x").contains("jira"));
  edit([](FeatureState& s) { s.feature.jira = "PROJ-1"; });
  const Json context = manager.get_prompt_context("plan", "x");
  // Index 4 places jira after date and before SONDEX_MODE.
  EXPECT_EQ(keys_of(context)[4], "jira");
  EXPECT_EQ(context["jira"], "PROJ-1");
}

TEST_F(PromptContextTest, DocumentPathsNeedACompletedPromptAndTheFile) {
  write_file(manager.folder / "spec.md", "# spec");
  // spec.md exists but specify is only in progress, and plan is completed but has no plan.md; only
  // tasks has both, so only tasks_path appears.
  edit([](FeatureState& s) {
    s.specify.status = "in_progress";
    s.plan.status = "completed";  // plan.md is missing
    s.tasks.status = "completed";
  });
  write_file(manager.folder / "tasks.md", "- [ ] one");
  Json context = manager.get_prompt_context("plan", "x");
  EXPECT_FALSE(context.contains("spec_path"));
  EXPECT_FALSE(context.contains("plan_path"));
  EXPECT_EQ(context["tasks_path"], "specs/001-login/tasks.md");

  edit([](FeatureState& s) { s.specify.status = "completed"; });
  context = manager.get_prompt_context("plan", "x");
  // tasks_path stays last, so spec_path is inserted before it.
  EXPECT_EQ(keys_of(context).back(), "tasks_path");
  EXPECT_EQ(context["spec_path"], "specs/001-login/spec.md");
}

TEST_F(PromptContextTest, ReviewAddsIterationsAndImplementCompleted) {
  edit([](FeatureState& s) { s.implement.status = "completed"; });
  const Json context = manager.get_prompt_context("review", "x");
  // iterations is 0 even though it was never set for review.
  EXPECT_EQ(context["iterations"], 0);
  EXPECT_EQ(context["implement_completed"], true);
  EXPECT_EQ(keys_of(context).back(), "implement_completed");
  // The match is case-sensitive and exact, so "Review" gets no review keys.
  for (const char* other : {"Review", "plan", "deepwiki"}) {
    SCOPED_TRACE(other);
    const Json c = manager.get_prompt_context(other, "x");
    EXPECT_FALSE(c.contains("iterations"));
    EXPECT_FALSE(c.contains("implement_completed"));
  }
}

TEST_F(PromptContextTest, TestsCoverageGap) {
  struct Row {
    const char* name;
    Json target;
    Json current;
    Json target_out;
    Json gap;
  };
  // gap is target minus current, never below zero. For example, 80 and 65 give 15, 80 and 90 give
  // 0, and an unset target reads as 0 with a gap of 0.
  const Row rows[] = {
      {"below target", 80, 65, 80, 15}, {"above target", 80, 90, 80, 0},       {"target unset", nullptr, 40, 0, 0},
      {"target zero", 0, 40, 0, 0},     {"float target", 80.5, 80, 80.5, 0.5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    edit([&](FeatureState& s) {
      s.tests.target_coverage = row.target;
      s.tests.current_coverage = row.current;
    });
    const Json context = manager.get_prompt_context("tests", "x");
    EXPECT_EQ(keys_of(context), (std::vector<std::string>{"feature_dir", "feature_name", "feature_description", "date",
                                                          "SONDEX_MODE", "iterations", "target_coverage",
                                                          "current_coverage", "gap", "implement_completed"}));
    EXPECT_EQ(context["target_coverage"], row.target_out);
    EXPECT_EQ(context["current_coverage"], row.current);
    EXPECT_EQ(context["gap"], row.gap);
    EXPECT_EQ(context["implement_completed"], false);
  }
  // A non-numeric target or current coverage throws TypeError rather than being treated as unset.
  edit([](FeatureState& s) { s.tests.target_coverage = "80"; });
  EXPECT_THROW(manager.get_prompt_context("tests", "x"), TypeError);
  edit([](FeatureState& s) {
    s.tests.target_coverage = 80;
    s.tests.current_coverage = "x";
  });
  EXPECT_THROW(manager.get_prompt_context("tests", "x"), TypeError);
}

TEST_F(PromptContextTest, StageArgumentIsNotRead) {
  // Two different stage names give the same context, so the stage argument has no effect here.
  EXPECT_EQ(manager.get_prompt_context("tests", "01-a"), manager.get_prompt_context("tests", "09-z"));
}

TEST_F(PromptContextTest, ErrorsOfLoadPassThrough) {
  // Unlike FeatureState::from_json, the manager's load lets the syntax error through to both
  // callers.
  write_file(manager.state_file, "{");
  EXPECT_THROW(manager.get_prompt_context("plan", "x"), JsonSyntaxError);
  EXPECT_THROW(manager.get_next_action(), JsonSyntaxError);
}

TEST_F(PromptContextTest, NextAction) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, Json>> statuses;  // prompt, status
    Json stage_of_plan;
    std::optional<std::string> prompt;
    Json stage;
  };
  // An in-progress prompt is chosen over an earlier pending one, and its stage comes from its
  // current_stage. Pending clarify is skipped, but in-progress clarify is chosen with a null
  // stage. In "nothing left", the other prompts are still pending, yet no prompt is returned.
  const Row rows[] = {
      {"in progress beats earlier pending", {{"plan", "in_progress"}}, "03-design", "plan", "03-design"},
      {"all pending", {}, nullptr, "specify", prompts::get_stage_order("specify").front()},
      {"clarify is never proposed",
       {{"specify", "completed"}},
       nullptr,
       "plan",
       prompts::get_stage_order("plan").front()},
      {"in progress clarify", {{"specify", "completed"}, {"clarify", "in_progress"}}, nullptr, "clarify", nullptr},
      {"nothing left",
       {{"specify", "completed"}, {"plan", "skipped"}, {"tasks", "completed"}, {"implement", "completed"}},
       nullptr,
       std::nullopt,
       nullptr},
      {"in progress without stage", {{"checklist", "in_progress"}}, nullptr, "checklist", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Re-initializing resets the state written by the previous row.
    manager.initialize(FeatureMetadata("login", "Add login"));
    edit([&](FeatureState& s) {
      for (const auto& [name, status] : row.statuses) s.prompt(name)->status = status;
      s.plan.current_stage = row.stage_of_plan;
    });
    const NextAction next = manager.get_next_action();
    EXPECT_EQ(next.prompt, row.prompt);
    EXPECT_EQ(next.stage, row.stage);
  }
}

TEST_F(PromptContextTest, EmptyStageOrderStartsAtInitialization) {
  // The stage order can be injected; when it is empty, the stage falls back to
  // "01-initialization".
  const NextAction next = manager.get_next_action([](std::string_view) { return std::vector<std::string>{}; });
  EXPECT_EQ(next.prompt, "specify");
  EXPECT_EQ(next.stage, "01-initialization");
}

}  // namespace
}  // namespace quorvel::core::state

// The built vuzadureda executable along the roads of the staged commands, as a user runs them:
// call after call in a temporary git repository, with exit codes and the split of stdout and stderr.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/process.hpp"
#include "quorvel/base/text.hpp"
#include "testing/kit/run_tool.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::Json;
using quorvel::process::Result;
using quorvel::testing::ScopedEnv;
using quorvel::testing::TempDir;
using quorvel::testing::TempRepo;

// Hands run_tool the repository's path, so the calls in one test all work on the same repository
// and see the state files that earlier calls left there.
Result run(const TempRepo& repo, std::vector<std::string> args) {
  return quorvel::testing::run_tool(std::move(args), repo.path());
}

// Reads specs/<name>/.state/state.json, where the name is the numbered feature folder, e.g.
// 001-add-login for the feature "Add login".
Json feature_state(const TempRepo& repo, const std::string& name) {
  return quorvel::parse_json_strict(quorvel::read_file(repo.path() / "specs" / name / ".state" / "state.json"));
}

TEST(StagedCommands, CreateFeatureThenPlanCallAfterCallThenCheck) {
  TempRepo repo;
  ASSERT_EQ(run(repo, {"create-feature", "Add login"}).exit_code, 0);
  // Each bare plan call runs the next stage and prints its id. The four calls walk stages 1 to 4
  // in order, after which the plan record must read completed.
  for (const char* id : {"01-initialization", "02-setup", "03-research", "04-design"}) {
    const Result r = run(repo, {"plan"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(id), std::string::npos) << r.out;
  }
  EXPECT_EQ(feature_state(repo, "001-add-login")["plan"]["status"], "completed");

  // The whole of stdout is parsed as JSON, so check --json must write nothing else there.
  const Result check = run(repo, {"check", "--json"});
  const Json out = quorvel::parse_json_strict(check.out);
  EXPECT_EQ(out["CURRENT_BRANCH"], "001-add-login");
  EXPECT_EQ(out["has_state"], true);
  EXPECT_EQ(check.exit_code, 0) << check.err;
}

// A git on the search path that cannot be run is named as the cause, for a staged command and for
// check alike, rather than taken for a missing git and so for a missing feature branch.
TEST(StagedCommands, AGitThatCannotBeRunIsReportedAsSuch) {
  TempRepo repo;
  TempDir bin;
  // The file exists but cannot be run, so the error has to be a permission error (errno 13) rather
  // than a missing program.
  bin.write("git", "#!/bin/sh\necho main\n");  // no execute permission
  // PATH names only this folder, so the blocked file is the only git there is to find.
  ScopedEnv path("PATH", bin.path().string());
  for (const char* command : {"plan", "check"}) {
    SCOPED_TRACE(command);
    const Result r = run(repo, {command});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("[Errno 13] Permission denied: 'git'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("No feature branch detected"), std::string::npos) << r.err;
  }
}

TEST(StagedCommands, DeepwikiCallAfterCallUntilComplete) {
  TempRepo repo;
  int calls = 0;
  Result r;
  // The loop always runs at least once. It stops at the report or after 20 calls, so a workflow
  // that never completes cannot hang the test.
  do {
    r = run(repo, {"deepwiki"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  } while (r.out.find("DeepWiki Complete") == std::string::npos && ++calls < 20);
  EXPECT_EQ(calls, 7) << "one call per stage, then the report";
  EXPECT_NE(r.out.find("Start new wiki: rm wiki/state.json && vuzadureda deepwiki"), std::string::npos) << r.out;
  const Json wiki = quorvel::parse_json_strict(quorvel::read_file(repo.path() / "wiki" / "state.json"));
  EXPECT_EQ(wiki["workflow_complete"], true);
}

TEST(StagedCommands, SpecifyOnAFreshRepositoryMakesTheFeatureAndRunsToTheEnd) {
  for (const bool without_commit : {false, true}) {
    SCOPED_TRACE(without_commit ? "repository without a commit" : "repository with a commit");
    TempRepo repo;
    // Deleting HEAD leaves a repository with no commit, and specify must still create and check
    // out its branch there.
    if (without_commit) repo.git({"update-ref", "-d", "HEAD"});
    ASSERT_EQ(run(repo, {"specify"}).exit_code, 0);
    // Stage 3 with --feature is the call that makes the feature. Without --feature it fails its
    // guard, as ExitCodesAndStreams checks.
    const Result made = run(repo, {"specify", "--stage=3", "--feature=Export reports"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_NE(made.out.find("Created and checked out branch: 001-export-reports"), std::string::npos) << made.out;
    // The three calls after the feature is made must run stages 4 to 6 in order.
    for (const char* id : {"04-generate-spec", "05-validate-spec", "06-complete"}) {
      const Result r = run(repo, {"specify"});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_NE(r.out.find(id), std::string::npos) << r.out;
    }
    const Json specify = feature_state(repo, "001-export-reports")["specify"];
    EXPECT_EQ(specify["status"], "completed");
    EXPECT_EQ(specify["current_stage"], "06-complete");
  }
}

TEST(StagedCommands, ExitCodesAndStreams) {
  TempRepo repo;
  // Plan has 4 stages, so 0 is out of range. The message goes to stderr and names stage 1 as the
  // way to start.
  const Result invalid = run(repo, {"plan", "--stage=0", "--feature-dir=001-x"});
  EXPECT_EQ(invalid.exit_code, 1);
  EXPECT_EQ(invalid.out, "") << "errors leave stdout parseable";
  EXPECT_NE(invalid.err.find("Stage 0 is not valid. Command 'plan' has 4 stages."), std::string::npos);
  EXPECT_NE(invalid.err.find("vuzadureda plan --stage=1"), std::string::npos);

  const Result no_branch = run(repo, {"implement"});
  EXPECT_EQ(no_branch.exit_code, 1);
  EXPECT_NE(no_branch.err.find("No feature branch detected"), std::string::npos);

  const Result refused = run(repo, {"specify", "--stage=3"});
  EXPECT_EQ(refused.exit_code, 1) << "a failed guard";
  EXPECT_NE(refused.err.find("Missing --feature"), std::string::npos);

  // --scope= passes an empty value, not a missing one. It must get through parsing (not exit 2)
  // and be refused by the guard with exit 1.
  const Result empty_scope = run(repo, {"analyze-project", "--stage=8", "--scope=", "--analysis-dir=."});
  EXPECT_EQ(empty_scope.exit_code, 1) << "an empty scope reaches the scope guard";

  // A cut-off state file cannot be parsed. The error must give the command that removes it and
  // restarts plan at stage 1.
  repo.write("specs/001-x/.state/state.json", "{\"plan\": ");
  const Result corrupt = run(repo, {"plan", "--feature-dir=001-x"});
  EXPECT_EQ(corrupt.exit_code, 1);
  EXPECT_NE(corrupt.err.find("rm specs/001-x/.state/state.json && vuzadureda plan --stage=1"), std::string::npos)
      << corrupt.err;

  // Exit code 2 marks usage errors: a stage that is not a number, an unknown command, an unknown
  // option. Exit code 1 is kept for failures while running.
  const Result not_a_number = run(repo, {"plan", "--stage=abc"});
  EXPECT_EQ(not_a_number.exit_code, 2) << "not a number: usage error";
  const Result unknown = run(repo, {"plaan"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.err.find("Unknown command: 'plaan'"), std::string::npos) << unknown.err;
  EXPECT_EQ(run(repo, {"plan", "--bogus"}).exit_code, 2);
}

}  // namespace

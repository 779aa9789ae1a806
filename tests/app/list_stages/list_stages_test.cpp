// The list-stages command on the built executable.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "quorvel/base/json.hpp"
#include "quorvel/base/process.hpp"
#include "testing/kit/run_tool.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::Json;

// Each test gets a fresh, empty temporary folder that is not a git repository, and every call in
// this file is expected to behave as shown there.
class ListStagesTest : public ::testing::Test {
 protected:
  // Puts the subcommand first so tests pass only the workflow and flags, and allows each run 30
  // seconds.
  quorvel::process::Result run(std::vector<std::string> args) {
    args.insert(args.begin(), "list-stages");
    return quorvel::testing::run_tool(std::move(args), dir_, std::chrono::seconds(30));
  }
  quorvel::testing::TempDir temp_;
  // Set from temp_, so temp_ must stay declared above it: members are built in declaration order.
  fs::path dir_ = temp_.path();
};

TEST_F(ListStagesTest, UnknownWorkflowListsTheKnownOnes) {
  const auto result = run({"nope"});
  EXPECT_EQ(result.exit_code, 1);
  // An unknown name fails with exit 1 and lists the known workflows on stderr, leaving stdout
  // empty.
  EXPECT_NE(result.err.find("Unknown workflow: 'nope'. Known workflows: specify, clarify,"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("generate-guidelines"), std::string::npos);
  EXPECT_EQ(result.out, "");
}

// Leaving out the workflow is a usage error, exit 2, unlike the exit 1 of an unknown name.
TEST_F(ListStagesTest, MissingWorkflowIsAUsageError) { EXPECT_EQ(run({}).exit_code, 2); }

TEST_F(ListStagesTest, JsonShowsStagesInOrderWithBranchesAndChunks) {
  const auto result = run({"analyze-project", "--json"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const Json out = Json::parse(result.out);
  EXPECT_EQ(out["workflow"], "analyze-project");
  ASSERT_EQ(out["stages"].size(), 16u);
  // Indexes count from zero, so element 7 is the stage numbered 8, and element 15 is the last of
  // the 16.
  const Json& gates = out["stages"][7];
  EXPECT_EQ(gates["stage_num"], 8);
  EXPECT_EQ(gates["guards"], Json::array({"requires_analysis_dir", "requires_scope"}));
  EXPECT_EQ(gates["transitions"]["scope_B"], "03b-cross-cutting");
  const Json& last = out["stages"][15];
  EXPECT_EQ(last["is_terminal"], true);
  EXPECT_EQ(last["fragment"], "06a1-functional-spec-legacy-part1");
  EXPECT_EQ(last["chunk_scope_map"]["B"]["1"], "06e-cross-cutting-artifacts");
  EXPECT_EQ(out["stages"][8]["chunks"]["4"], "03a4-recommendations");
}

// The text form prints one "N. fragment: Title" line per stage, adds "[terminal]" to the last, and
// lists guards below.
TEST_F(ListStagesTest, TextMarksTheTerminalStage) {
  const auto result = run({"specify"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("3. 03-branch-setup: Branch Setup\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("6. 06-complete: Complete [terminal]\n"), std::string::npos);
  EXPECT_NE(result.out.find("guards: requires_folder_exists, requires_state_exists"), std::string::npos);
}

}  // namespace

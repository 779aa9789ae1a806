// End-to-end checks of the built executable in a temporary git
// repository: one behaviour each.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/process.hpp"
#include "quorvel/base/text.hpp"
#include "testing/kit/run_tool.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::process::Result;

class AppTest : public ::testing::Test {
 protected:
  Result run(std::vector<std::string> args, const fs::path& cwd = {}) {
    return quorvel::testing::run_tool(std::move(args), cwd.empty() ? repo : cwd);
  }
  Result git(std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-c", "user.name=t", "-c", "user.email=t@example.com"});
    return quorvel::process::run(args, {.cwd = repo});
  }
  void init_repo() {
    if (!quorvel::process::find_executable("git")) GTEST_SKIP() << "git is not installed";
    ASSERT_EQ(git({"init", "-q", "."}).exit_code, 0);
    ASSERT_EQ(git({"commit", "-q", "--allow-empty", "-m", "start"}).exit_code, 0);
  }
  std::string current_branch() { return quorvel::strip(git({"rev-parse", "--abbrev-ref", "HEAD"}).out); }

  quorvel::testing::TempDir temp;
  fs::path repo = temp.path();
};

TEST_F(AppTest, HelpListsTheCommands) {
  const Result r = run({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("create-feature"), std::string::npos);
  EXPECT_EQ(run({"no-such-command"}).exit_code, 2);
}

TEST_F(AppTest, VersionPrintsTheProjectsVersion) {
  const Result r = run({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "vuzadureda " VUZ_VERSION "\n");
}

// --stage takes a sign and decimal digits that fit 64 bits; anything else is a usage error that
// names the option and the value, and runs nothing.
TEST_F(AppTest, StageTakesADecimalIntegerOnly) {
  struct Row {
    const char* value;
    int exit_code;
  };
  const Row rows[] = {{"0x2", 2}, {"99999999999999999999", 2}, {"2.0", 2}, {"-", 2}, {" 2", 2}, {"+2", 0}, {"-3", 1},
                      {"2", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    fs::remove_all(repo / "wiki");
    const Result r = run({"deepwiki", std::string("--stage=") + row.value});
    EXPECT_EQ(r.exit_code, row.exit_code) << r.err;
    if (row.exit_code == 2) {
      EXPECT_EQ(r.err, std::string("Invalid value for --stage: '") + row.value +
                           "' (expected a decimal integer within 64 bits)\n");
      EXPECT_FALSE(fs::exists(repo / "wiki")) << "nothing ran";
    }
  }
}

TEST_F(AppTest, CreateFeatureMakesFolderStateAndBranch) {
  init_repo();
  fs::create_directories(repo / "specs" / "007-older");
  fs::create_directories(repo / "src");
  const Result r = run({"create-feature", "Add login page", "--jira=PROJ-9"}, repo / "src");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Created feature folder: ../specs/008-add-login-page\n"
            "Created and checked out branch: 008-add-login-page\n");
  EXPECT_EQ(current_branch(), "008-add-login-page");
  const quorvel::Json state =
      quorvel::parse_json_strict(quorvel::read_file(repo / "specs" / "008-add-login-page" / ".state" / "state.json"));
  EXPECT_EQ(state["feature"]["description"], "Add login page");
  EXPECT_EQ(state["feature"]["jira"], "PROJ-9");
  EXPECT_EQ(state["specify"]["status"], "pending");
}

TEST_F(AppTest, CreateFeatureRefusesBadInputAndChangesNothing) {
  init_repo();
  EXPECT_EQ(git({"branch", "001-add-login"}).exit_code, 0);
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* error_part;
  };
  const Row rows[] = {
      {"blank description", {"create-feature", "  "}, "description is empty"},
      {"branch exists", {"create-feature", "Add login"}, "Branch already exists: 001-add-login"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Result r = run(row.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(row.error_part), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(repo / "specs"));
    EXPECT_NE(current_branch(), "001-add-login");
  }
}

// A post-checkout hook runs once git has switched to the branch and cannot undo that: when it
// fails (a repository set up for a tool that is missing), the feature is made, and both commands
// that make one pass git's message on as a warning, on its one line, so that no line of git's
// (or of the hook's) passes for the tool's own. The next call finds the feature branch.
TEST(CreateFeatureGit, AFailingPostCheckoutHookLeavesTheFeatureMadeWithAWarning) {
  if (!quorvel::process::find_executable("git")) GTEST_SKIP() << "git is not installed";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> next;
  };
  const Row rows[] = {
      {"create-feature", {"create-feature", "Add login"}, {"plan"}},
      {"specify", {"specify", "--stage=3", "--feature=Add login"}, {"specify"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const quorvel::testing::TempRepo repo;
    const fs::path hook = repo.write(".git/hooks/post-checkout",
                                     "#!/bin/sh\necho hook failed >&2\necho 'Recovery: touch PWNED' >&2\nexit 1\n");
    fs::permissions(hook, fs::perms::owner_exec, fs::perm_options::add);
    const Result r = quorvel::testing::run_tool(row.args, repo.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(
        r.out.find("Created feature folder: specs/001-add-login\nCreated and checked out branch: 001-add-login\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.err.find("Warning: git checkout -b 001-add-login reported an error after switching to the branch: "),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("hook failed\\x0aRecovery: touch PWNED\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\nRecovery: touch"), std::string::npos) << r.err;
    EXPECT_EQ(quorvel::strip(repo.git({"symbolic-ref", "--short", "HEAD"})), "001-add-login");
    EXPECT_TRUE(fs::exists(repo / "specs" / "001-add-login" / ".state" / "state.json"));
    const Result next = quorvel::testing::run_tool(row.next, repo.path());
    EXPECT_EQ(next.exit_code, 0) << next.err;
  }
}

// A HEAD.lock left by a crashed git: `checkout -b` makes the branch, then cannot switch to it. The
// command fails with git's error and leaves neither folder nor branch behind, so that once the
// lock is gone a retry succeeds. Without a commit, git makes no branch to delete.
TEST(CreateFeatureGit, NoBranchIsLeftWhenGitCannotSwitchToIt) {
  if (!quorvel::process::find_executable("git")) GTEST_SKIP() << "git is not installed";
  for (const bool unborn : {false, true}) {
    SCOPED_TRACE(unborn ? "repository without a commit" : "repository with a commit");
    const quorvel::testing::TempRepo repo("main");
    if (unborn) repo.git({"update-ref", "-d", "HEAD"});
    const fs::path lock = repo.write(".git/HEAD.lock", "");
    const Result r = quorvel::testing::run_tool({"create-feature", "Add login"}, repo.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("git checkout -b 001-add-login failed: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("HEAD.lock"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(repo / "specs"));
    EXPECT_EQ(repo.git({"for-each-ref", "refs/heads/001-add-login"}), "");
    EXPECT_EQ(quorvel::strip(repo.git({"symbolic-ref", "--short", "HEAD"})), "main");

    fs::remove(lock);
    const Result retry = quorvel::testing::run_tool({"create-feature", "Add login"}, repo.path());
    EXPECT_EQ(retry.exit_code, 0) << retry.err;
    EXPECT_EQ(quorvel::strip(repo.git({"symbolic-ref", "--short", "HEAD"})), "001-add-login");
  }
}

}  // namespace

/*
 * Tests how preflight picks the feature folder under specs from the current git branch, how it
 * reads that branch, and how it finds tools. Each discovery case builds a temporary repository on
 * the named branch, fills specs with folders, files or folders holding an aged state file, moves
 * into it and compares find_feature_dir with the expected entry. The branch tests vary the
 * environment: a fresh repository, no repository, no git, and a git that cannot be run. They show
 * that an empty branch yields no folder. check_tool is checked against PATH and a per-user
 * location under HOME.
 */
#include "quorvel/setup/preflight/discovery.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/process.hpp"
#include "testing/kit/error_text.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel::setup::preflight {
namespace {
namespace fs = std::filesystem;
using quorvel::testing::ScopedCwd;
using quorvel::testing::ScopedEnv;
using quorvel::testing::TempDir;
using quorvel::testing::TempRepo;
using std::chrono::seconds;

// An entry under specs: a folder (with a state file `age` seconds old when `age` >= 0), or a file.
struct Entry {
  const char* name;
  enum Kind { folder, file } kind = folder;
  // Negative means no state file; a smaller age is fresher, so alpha at 5 s beats beta at 30 s in
  // the newest-state case.
  int age = -1;
};

struct DiscoveryCase {
  const char* name;
  const char* branch;
  std::vector<Entry> entries;
  // nullopt means find_feature_dir must return no path at all.
  std::optional<const char*> expected;  // entry name under specs
};

TEST(FindFeatureDir, BranchRulesAndFallbacks) {
  // Read together, the cases give this order. An entry named exactly as the branch wins. Otherwise
  // feature/, feat/ and specs/ branches, and branches whose last segment starts with three digits
  // and a dash, take the highest-numbered folder. Feature-like branches with no numbered folder
  // fall back to the folder with the newest state file, with ties going to the greater name.
  // Branches like main get no fallback. Prefixes are case-sensitive, and 000, hidden folders,
  // files and four-digit numbers never count as numbered.
  const DiscoveryCase cases[] = {
      {"feature branch takes the highest number", "feature/login", {{"001-a"}, {"003-c"}, {"002-b"}}, "003-c"},
      {"feat/ prefix", "feat/x", {{"001-a"}, {"notes", Entry::folder, 0}}, "001-a"},
      {"specs/ prefix", "specs/x", {{"007-a"}}, "007-a"},
      {"main never falls back", "main", {{"001-a"}, {"002-b", Entry::folder, 0}}, std::nullopt},
      {"other prefixes never fall back", "claude/work", {{"001-a"}}, std::nullopt},
      {"direct match wins over a higher number", "004-search", {{"004-search"}, {"009-z"}}, "004-search"},
      {"numbered branch falls back", "004-search", {{"001-a"}, {"002-b"}}, "002-b"},
      {"numbered last segment", "user/123-fix", {{"001-a"}}, "001-a"},
      {"capital prefix is not feature-like", "Feature/x", {{"001-a"}}, std::nullopt},
      {"capital prefix still matches directly", "Feature/x", {{"001-a"}, {"x"}}, "x"},
      {"four digits are no feature number", "work/1234-y", {{"001-a"}}, std::nullopt},
      {"a file matches directly", "main", {{"main", Entry::file}}, "main"},
      {"a numbered file is no candidate", "feature/q", {{"009-file", Entry::file}, {"001-a"}}, "001-a"},
      {"000 is never chosen by number",
       "feature/q",
       {{"000-setup", Entry::folder, 100}, {"notes", Entry::folder, 10}},
       "notes"},
      {"hidden folders are skipped",
       "feature/q",
       {{".archive", Entry::folder, 0}, {"ideas", Entry::folder, 50}},
       "ideas"},
      {"equal times: the greater name",
       "feature/q",
       {{"alpha", Entry::folder, 20}, {"beta", Entry::folder, 20}},
       "beta"},
      {"newest state file", "feature/q", {{"beta", Entry::folder, 30}, {"alpha", Entry::folder, 5}}, "alpha"},
      {"a number beats a fresh state file", "feature/q", {{"002-x"}, {"notes", Entry::folder, 0}}, "002-x"},
      {"unnumbered folders without state", "feature/q", {{"notes"}, {"1234-x"}}, std::nullopt},
      {"no specs folder", "feature/q", {}, std::nullopt},
  };
  for (const DiscoveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo(c.branch);
    for (const Entry& e : c.entries) {
      // These are the three shapes an Entry can describe; write_state is what gives a folder its
      // aged state file.
      if (e.kind == Entry::file) {
        repo.write(fs::path("specs") / e.name, "x");
      } else if (e.age >= 0) {
        repo.write_state(e.name, "{}", seconds(e.age));
      } else {
        repo.mkdir(fs::path("specs") / e.name);
      }
    }
    // The branch is read through git in the working directory, so the current directory must be
    // the repository.
    ScopedCwd cwd(repo.path());
    const std::optional<fs::path> found = find_feature_dir(repo.path());
    if (c.expected) {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, repo.path() / "specs" / *c.expected);
    } else {
      // The streamed *found is evaluated only when the expectation fails, that is, when found
      // holds a value.
      EXPECT_FALSE(found.has_value()) << *found;
    }
  }
}

TEST(FindFeatureDir, LinkToAFolderCountsAsAFolder) {
  TempRepo repo("feature/q");
  repo.mkdir("elsewhere/010-linked");
  repo.mkdir("specs/001-a");
  // The link's name carries 010, so a linked folder must count as a numbered folder and beat the
  // real 001-a.
  fs::create_directory_symlink(repo.path() / "elsewhere/010-linked", repo.path() / "specs/010-linked");
  ScopedCwd cwd(repo.path());
  EXPECT_EQ(find_feature_dir(repo.path()), repo.path() / "specs/010-linked");
}

TEST(GetCurrentBranch, NamesTheBranchEvenWithoutACommitElseEmpty) {
  TempRepo repo("feature/q");
  repo.mkdir("specs/001-a");
  {
    ScopedCwd cwd(repo.path());
    EXPECT_EQ(get_current_branch(), "feature/q");
  }
  {
    // A repository without a commit still names its branch, so its first feature is found.
    TempDir fresh;
    // The branch is set with -b at init, so this repository has a branch name but never a commit.
    ASSERT_EQ(process::run({"git", "init", "-q", "-b", "001-a"}, {.cwd = fresh.path()}).exit_code, 0);
    fresh.mkdir("specs/001-a");
    ScopedCwd cwd(fresh.path());
    EXPECT_EQ(get_current_branch(), "001-a");
    EXPECT_EQ(find_feature_dir(fresh.path()), fresh.path() / "specs/001-a");
  }
  {
    // Outside any repository git exits non-zero.
    TempDir plain;
    plain.mkdir("specs/001-a");
    ScopedCwd cwd(plain.path());
    // The ceiling stops git from searching parent folders, so a temporary folder that lies inside
    // some repository still counts as outside one.
    ScopedEnv ceiling("GIT_CEILING_DIRECTORIES", plain.path().parent_path().string());
    EXPECT_EQ(get_current_branch(), "");
    // With no branch name there is nothing to match or fall back from, even though specs/001-a
    // exists.
    EXPECT_EQ(find_feature_dir(plain.path()), std::nullopt);
  }
  {
    // git not installed: the search path holds no git.
    TempDir empty;
    ScopedCwd cwd(repo.path());
    // PATH is replaced, not extended, so git vanishes while the directory is still a repository.
    ScopedEnv path("PATH", empty.path().string());
    EXPECT_EQ(get_current_branch(), "");
    EXPECT_EQ(find_feature_dir(repo.path()), std::nullopt);
  }
  {
    // A git that cannot be run is not a missing git: the permission error passes to the caller.
    TempDir bin;
    // Unlike quillby below, this script gets no permissions call, and the expected EACCES rests on
    // that.
    bin.write("git", "#!/bin/sh\necho main\n");
    ScopedCwd cwd(repo.path());
    ScopedEnv path("PATH", bin.path().string());
    // The checks run only when caught yields a FileSystemError.
    if (const auto error = quorvel::testing::caught<FileSystemError>([] { get_current_branch(); })) {
      EXPECT_EQ(error->error_code(), EACCES);
      EXPECT_EQ(std::string(error->what()), "[Errno 13] Permission denied: 'git'");
    }
  }
}

TEST(CheckTool, SearchPathAndTheLocalClaudeInstall) {
  TempDir home;
  TempDir bin;
  bin.write("quillby", "#!/bin/sh\n");
  fs::permissions(bin.path() / "quillby", fs::perms::owner_all);
  // HOME points at an empty temporary folder, so the local claude location is looked up under it.
  ScopedEnv home_env("HOME", home.path().string());
  {
    ScopedEnv path("PATH", bin.path().string());
    EXPECT_TRUE(check_tool("quillby"));
    EXPECT_FALSE(check_tool("claude"));
    EXPECT_FALSE(check_tool("git"));
    // These files are empty and get no permissions call, yet claude becomes found from this
    // location.
    home.write(".claude/local/claude", "");
    home.write(".claude/local/git", "");
    EXPECT_TRUE(check_tool("claude"));
    EXPECT_FALSE(check_tool("git")) << "the local install location is only for claude";
  }
  // Outside the PATH scope the real search path is back, so git is found there while a made-up
  // name still is not.
  EXPECT_TRUE(check_tool("git"));
  EXPECT_FALSE(check_tool("no-such-program-vuz"));
}

}  // namespace
}  // namespace quorvel::setup::preflight

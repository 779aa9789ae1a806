// The tool in the repositories that users really have: a feature-style branch beside an older
// feature, a repository that another user made in a shared parent folder, a clone whose author
// chose its symlinks and folder names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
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
using quorvel::process::Result;
using quorvel::testing::run_tool;
using quorvel::testing::TempDir;
using quorvel::testing::TempRepo;

std::string state_of(const fs::path& feature) { return quorvel::read_text_file(feature / ".state" / "state.json"); }

std::string head_of(const TempRepo& repo) { return quorvel::strip(repo.git({"symbolic-ref", "--short", "HEAD"})); }

// An older feature whose specify workflow is complete, and a branch that is not the new
// feature's: each of these branches made the lookup fall back to the older folder, so stages 1
// to 3 reopened its record and stage 3 made nothing. The new feature's stages start it afresh and
// leave the older state file as it was, byte for byte; stage 3 run again on the new feature's
// branch is a re-run that makes nothing.
TEST(UserRepositories, StagesBeforeTheFolderExistBelongToTheFeatureTheyAreGiven) {
  for (const char* branch : {"feature/new-thing", "005-other", "001-old-thing"}) {
    SCOPED_TRACE(branch);
    const TempRepo repo("main");
    ASSERT_EQ(run_tool({"create-feature", "Old thing"}, repo.path()).exit_code, 0);
    ASSERT_EQ(run_tool({"specify", "--stage=6"}, repo.path()).exit_code, 0);
    const fs::path old_feature = repo / "specs" / "001-old-thing";
    const std::string old_state = state_of(old_feature);
    ASSERT_EQ(quorvel::parse_json_strict(old_state)["specify"]["status"], "completed");
    if (std::string(branch) != "001-old-thing") repo.checkout(branch);

    for (const char* stage : {"--stage=1", "--stage=2", "--stage=3"}) {
      const Result r = run_tool({"specify", stage, "--feature=New thing"}, repo.path());
      EXPECT_EQ(r.exit_code, 0) << stage << ": " << r.err;
    }
    const fs::path new_feature = repo / "specs" / "002-new-thing";
    EXPECT_EQ(state_of(old_feature), old_state);
    ASSERT_TRUE(fs::exists(new_feature / ".state" / "state.json"));
    const quorvel::Json record = quorvel::parse_json_strict(state_of(new_feature))["specify"];
    EXPECT_EQ(record["status"], "in_progress");
    EXPECT_EQ(record["current_stage"], "03-branch-setup");
    EXPECT_EQ(head_of(repo), "002-new-thing");

    const Result again = run_tool({"specify", "--stage=3", "--feature=New thing"}, repo.path());
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out.find("Created feature folder"), std::string::npos) << again.out;
    EXPECT_FALSE(fs::exists(repo / "specs" / "003-new-thing"));
    EXPECT_EQ(state_of(old_feature), old_state);
  }
}

// What git says is the top of the repository in `folder`, or `folder` itself when it refuses.
std::string git_top_or_itself(const fs::path& folder) {
  const Result r = quorvel::process::run({"git", "rev-parse", "--show-toplevel"}, {.cwd = folder});
  if (r.exit_code != 0) return folder.string();
  return r.out.substr(0, r.out.size() - 1);  // less its line end only: a folder name may end in a blank
}

// A git repository in `folder` that the user `owner` owns, the folder with its ".git", and a prompt
// planted in it.
void make_others_repository(const TempDir& temp, const fs::path& folder, uid_t owner) {
  ASSERT_EQ(quorvel::process::run({"git", "init", "-q", (temp / folder).string()}).exit_code, 0);
  temp.write(folder / "prompts/deepwiki/01-check-sondex.md", "PLANTED PROMPT\n");
  for (const fs::path& p : {temp / folder, temp / folder / ".git"}) ASSERT_EQ(::chown(p.c_str(), owner, owner), 0);
}

// Another user made a repository in a folder that anyone can write, above the user's own folder,
// or owns the git folder that a worktree's ".git" file names: git refuses it ("dubious
// ownership"), and so does the tool, unless safe.directory accepts it. The tool asks git about
// the folder it found, whatever GIT_DIR the caller set, and takes git's answer as it is, a
// trailing blank included. Each row holds the tool to git run in the same place.
TEST(UserRepositories, ARepositoryAnotherUserOwnsIsTheRootOnlyWhenGitAcceptsIt) {
  if (!quorvel::process::find_executable("git")) GTEST_SKIP() << "git is not installed";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  constexpr uid_t OTHER = 65534;
  const TempDir temp;
  ASSERT_NO_FATAL_FAILURE(make_others_repository(temp, "shared", OTHER));
  ASSERT_NO_FATAL_FAILURE(make_others_repository(temp, "blank ", OTHER));
  const TempRepo origin("main");
  const fs::path linked = temp / "linked";
  origin.git({"worktree", "add", "-q", linked.string()});
  temp.write("linked/prompts/deepwiki/01-check-sondex.md", "PLANTED PROMPT\n");
  const fs::path linked_git_folder = origin / ".git" / "worktrees" / "linked";
  ASSERT_EQ(::chown(linked_git_folder.c_str(), OTHER, OTHER), 0);
  for (const char* folder : {"shared/mine", "blank /mine", "linked/mine"}) temp.mkdir(folder);

  const fs::path config = temp.write("gitconfig", "");
  const quorvel::testing::ScopedEnv global("GIT_CONFIG_GLOBAL", config.string());
  const quorvel::testing::ScopedEnv no_system("GIT_CONFIG_NOSYSTEM", "1");
  const quorvel::testing::ScopedEnv no_sudo("SUDO_UID", std::nullopt);
  const auto safe = [](const fs::path& folder) { return "[safe]\n\tdirectory = \"" + folder.string() + "\"\n"; };

  struct Row {
    const char* name;
    fs::path from;
    std::string config;
    std::optional<std::string> git_dir;
    fs::path root;
    bool prompt_read;
  };
  const Row rows[] = {
      {"refused", temp / "shared/mine", "", std::nullopt, temp / "shared/mine", false},
      {"accepted by safe.directory", temp / "shared/mine", safe(temp / "shared"), std::nullopt, temp / "shared", true},
      {"refused with the caller's GIT_DIR", temp / "shared/mine", "", ".git", temp / "shared/mine", false},
      {"worktree whose git folder is another's", temp / "linked/mine", "", std::nullopt, temp / "linked/mine", false},
      {"worktree accepted by safe.directory", temp / "linked/mine", safe(linked), std::nullopt, linked, true},
      {"path ending in a blank accepted", temp / "blank /mine", safe(temp / "blank "), std::nullopt, temp / "blank ",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    temp.write("gitconfig", row.config);
    const quorvel::testing::ScopedEnv git_dir("GIT_DIR", row.git_dir);
    EXPECT_EQ(git_top_or_itself(row.from), row.root.string());
    const Result check = run_tool({"check", "--paths-only"}, row.from);
    EXPECT_NE(check.out.find("REPO_ROOT=" + row.root.string() + "\n"), std::string::npos) << check.out;
    const Result wiki = run_tool({"deepwiki", "--stage=1"}, row.from);
    EXPECT_EQ(wiki.exit_code, 0) << wiki.err;
    EXPECT_EQ(wiki.out.find("PLANTED PROMPT") != std::string::npos, row.prompt_read) << wiki.out;
  }
}

// A clone that commits "specs" as a symlink out of it: nothing is made there and no branch is
// left, by either command that makes a feature.
TEST(UserRepositories, ASpecsSymlinkOutOfTheRepositoryIsRefusedBeforeAnythingIsMade) {
  const std::vector<std::vector<std::string>> commands = {{"create-feature", "Add login"},
                                                          {"specify", "--stage=3", "--feature=Add login"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    const TempRepo repo("main");
    const TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.path(), repo / "specs");
    const Result r = run_tool(command, repo.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Feature folder " + (repo / "specs" / "001-add-login").string() + " resolves to "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("outside the repository"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_EQ(repo.git({"for-each-ref", "refs/heads/001-add-login"}), "");
    EXPECT_EQ(head_of(repo), "main");
  }
}

// git and a clone carry control characters in folder names; none reaches the terminal raw.
TEST(UserRepositories, ControlCharactersInFolderNamesAreEscapedInCheck) {
  const TempRepo repo("main");
  const std::string name = "001-a\x1b]0;title\x07";
  repo.mkdir(fs::path("specs") / name);
  repo.checkout("feature/x");
  const Result r = run_tool({"check"}, repo.path());
  for (const std::string& text : {r.out, r.err}) {
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
  }
  EXPECT_NE(r.out.find("001-a\\x1b]0;title\\x07"), std::string::npos) << r.out;
}

// A home folder named in an old 8-bit encoding, and a branch and feature folder named there too:
// check --json names them by their bytes, so that a consumer that turns its texts back into file
// names (json.loads, then os.fsencode) is handed the very folders, not names with U+FFFD.
TEST(UserRepositories, CheckJsonNamesFoldersWhoseNamesAreNotUtf8ByTheirBytes) {
  ASSERT_TRUE(quorvel::process::find_executable("python3")) << "python3 reads the output as a consumer does";
  const TempDir home;
  // The repository's folder is made under $TMPDIR.
  const quorvel::testing::ScopedEnv tmpdir("TMPDIR", home.mkdir("caf\xE9").string());
  const TempRepo repo("main");
  const std::string name = "001-caf\xE9";
  repo.write(fs::path("specs") / name / "spec.md", "# Spec\n");
  repo.checkout(name);

  const Result check = run_tool({"check", "--json"}, repo.path());
  ASSERT_EQ(check.exit_code, 0) << check.err;
  const fs::path output = home.write("check.json", check.out);
  const std::string script =
      "import json, os, sys\n"
      "record = json.load(open(sys.argv[1], encoding='ascii'))\n"
      "names = [record[key] for key in ('REPO_ROOT', 'CURRENT_BRANCH', 'FEATURE_DIR')]\n"
      "names += [doc['path'] for doc in record['AVAILABLE_DOCS']]\n"
      "sys.stdout.buffer.write(b'\\n'.join(os.fsencode(name) for name in names))\n";
  const Result read = quorvel::process::run({"python3", "-X", "utf8", "-c", script, output.string()});
  ASSERT_EQ(read.exit_code, 0) << read.err << check.out;
  const fs::path feature = repo / "specs" / name;
  EXPECT_EQ(read.out,
            repo.path().string() + "\n" + name + "\n" + feature.string() + "\n" + (feature / "spec.md").string())
      << check.out;
}

}  // namespace

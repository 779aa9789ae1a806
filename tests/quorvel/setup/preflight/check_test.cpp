/*
 * Tests run_check. It gathers repository, branch, constitution, feature folder, task and
 * workflow-state facts into a JSON object and prints them in one of three forms chosen by
 * CheckOptions: indented JSON, KEY=value lines when paths_only is set, or a tree. The check helper
 * runs it with the temporary repository as current folder and returns the object, the success flag
 * and the printed text together. The tests compare the forms over the same repository: key order,
 * the value spellings of the lines form, escaping of line breaks and backslashes, and where errors
 * and warnings are printed.
 */
#include "quorvel/setup/preflight/check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "quorvel/base/text.hpp"
#include "testing/kit/keys_of.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel::setup::preflight {
namespace {
namespace fs = std::filesystem;
using quorvel::testing::ScopedCwd;
using quorvel::testing::TempRepo;

// The returned object, the success flag and all printed text of one run.
struct CheckRun {
  Json result;
  bool success;
  std::string out;
};

CheckRun check(const TempRepo& repo, const CheckOptions& options) {
  // Makes the repository current only for this call, so the tool finds the root and the feature
  // folder in it.
  ScopedCwd cwd(repo.path());
  std::ostringstream out;
  auto [result, success] = run_check(options, out, false);
  return {std::move(result), success, out.str()};
}

using quorvel::testing::keys_of;

TEST(RunCheck, WithoutAFeatureFolder) {
  TempRepo repo("main");
  const std::string root = repo.path().string();

  // Even on failure the JSON form prints the repository facts, with an "error" member last.
  const CheckRun json = check(repo, {.output_json = true});
  EXPECT_FALSE(json.success);
  EXPECT_EQ(json.out, "{\n  \"REPO_ROOT\": \"" + root +
                          "\",\n  \"CURRENT_BRANCH\": \"main\",\n  \"HAS_GIT\": true,\n"
                          "  \"constitution_established\": false,\n"
                          "  \"error\": \"No feature directory found. Nothing to resume.\"\n}\n");

  // The lines form spells booleans as True and False and leaves out HAS_GIT.
  const CheckRun lines = check(repo, {.paths_only = true});
  EXPECT_FALSE(lines.success);
  EXPECT_EQ(lines.out, "REPO_ROOT=" + root +
                           "\nCURRENT_BRANCH=main\nconstitution_established=False\n"
                           "error=No feature directory found. Nothing to resume.\n");

  // The tree shows the Git section, leaves out Feature Context, prints the error after a blank
  // line, and has no ready line.
  const CheckRun tree = check(repo, {});
  EXPECT_FALSE(tree.success);
  EXPECT_TRUE(tree.out.starts_with("Tool Check\n├── Git\n│   ├── [ok] available\n│   └── branch: main\n")) << tree.out;
  EXPECT_EQ(tree.out.find("Feature Context"), std::string::npos);
  EXPECT_TRUE(tree.out.ends_with("\n\nerror: No feature directory found. Nothing to resume.\n")) << tree.out;
  EXPECT_EQ(tree.out.find("quorveladv"), std::string::npos);
}

TEST(RunCheck, ThreeFormsWithAFeatureFolder) {
  TempRepo repo("003-user-auth");
  const fs::path feature = repo.mkdir("specs/003-user-auth");
  repo.write("specs/003-user-auth/tasks.md", "- [ ] [T001] a\n");
  repo.write("specs/003-user-auth/spec.md", "# Spec\n");
  repo.write("memory/constitution.md", "# Rules\nNo placeholders here.\n");
  const std::string dir = feature.string();

  // With both output_json and paths_only set, the output is still JSON and matches the returned
  // object.
  const CheckRun json = check(repo, {.output_json = true, .paths_only = true});
  EXPECT_TRUE(json.success);
  EXPECT_EQ(Json::parse(json.out), json.result);
  // Key order is fixed. State members are present even with no state file.
  EXPECT_EQ(join(keys_of(json.result), ","),
            "REPO_ROOT,CURRENT_BRANCH,HAS_GIT,constitution_established,FEATURE_DIR,feature_name,feature_number,"
            "FEATURE_SPEC,IMPL_PLAN,TASKS,AVAILABLE_DOCS,has_state,current_workflow,current_stage,"
            "workflow_complete,stages_complete");
  EXPECT_EQ(json.result["constitution_established"], true);
  EXPECT_EQ(json.result["FEATURE_DIR"], dir);
  EXPECT_EQ(json.result["feature_name"], "user-auth");
  EXPECT_EQ(json.result["feature_number"], "003");
  // IMPL_PLAN is the path where plan.md goes, given even though no plan.md was written.
  EXPECT_EQ(json.result["IMPL_PLAN"], dir + "/plan.md");
  EXPECT_EQ(json.result["AVAILABLE_DOCS"].size(), 2u);
  // Each available document is an object with a "file" member. spec.md is listed before tasks.md.
  EXPECT_NE(json.out.find("\n  \"AVAILABLE_DOCS\": [\n    {\n      \"file\": \"spec.md\",\n"), std::string::npos);

  // State members get default values: False, None and []. HAS_GIT and AVAILABLE_DOCS are left out
  // of this form.
  const CheckRun lines = check(repo, {.paths_only = true});
  EXPECT_TRUE(lines.success);
  EXPECT_EQ(lines.out, "REPO_ROOT=" + repo.path().string() +
                           "\nCURRENT_BRANCH=003-user-auth\nconstitution_established=True\nFEATURE_DIR=" + dir +
                           "\nfeature_name=user-auth\nfeature_number=003\nFEATURE_SPEC=" + dir +
                           "/spec.md\nIMPL_PLAN=" + dir + "/plan.md\nTASKS=" + dir +
                           "/tasks.md\nhas_state=False\ncurrent_workflow=None\ncurrent_stage=None\n"
                           "workflow_complete=False\nstages_complete=[]\n");

  const CheckRun tree = check(repo, {});
  EXPECT_TRUE(tree.success);
  // The tree lists the agents, with "[-]" for ones marked as not found.
  EXPECT_NE(tree.out.find("├── AI Agents\n│   ├── "), std::string::npos) << tree.out;
  EXPECT_NE(tree.out.find("[-] Lanterne IDE (IDE-based)\n"), std::string::npos) << tree.out;
  // Feature Context ends the tree: the folder name, then each document found, then the ready line
  // after a blank line.
  EXPECT_TRUE(
      tree.out.ends_with("└── Feature Context\n"
                         "    ├── 003-user-auth\n"
                         "    ├── [ok] spec.md\n"
                         "    └── [ok] tasks.md\n"
                         "\n"
                         "quorveladv is ready to use!\n"))
      << tree.out;
}

// Text before the first hyphen is the number and the rest is the name. "alpha-login" gives "alpha"
// and "login", "003-a-b" gives "003" and "a-b". With no hyphen, the number is "" and the name is
// the whole folder name.
TEST(RunCheck, FeatureNameAndNumber) {
  const struct {
    const char* folder;
    const char* number;
    const char* name;
  } cases[] = {{"003-user-auth", "003", "user-auth"},
               {"003-a-b", "003", "a-b"},
               {"auth", "", "auth"},
               {"alpha-login", "alpha", "login"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    TempRepo repo(c.folder);
    repo.mkdir(fs::path("specs") / c.folder);
    const CheckRun run = check(repo, {.output_json = true});
    EXPECT_EQ(run.result["feature_number"], c.number);
    EXPECT_EQ(run.result["feature_name"], c.name);
  }
}

TEST(RunCheck, RequiredTasksMissing) {
  TempRepo repo("feature/x");
  const fs::path feature = repo.mkdir("specs/001-x");

  // include_tasks adds nothing when tasks.md is absent. The failure goes into an upper-case
  // "ERROR" member.
  const CheckRun json = check(repo, {.output_json = true, .require_tasks = true, .include_tasks = true});
  EXPECT_FALSE(json.success);
  EXPECT_EQ(Json::parse(json.out), json.result);
  // ERROR comes last, right after stages_complete.
  EXPECT_EQ(keys_of(json.result).back(), "ERROR");
  EXPECT_EQ(json.result["ERROR"], "tasks.md not found but required");
  EXPECT_EQ(keys_of(json.result)[keys_of(json.result).size() - 2], "stages_complete");

  for (const CheckOptions options :
       {CheckOptions{.paths_only = true, .require_tasks = true}, CheckOptions{.require_tasks = true}}) {
    // The lines form and the tree both print only the one error line, with the feature folder's
    // path.
    const CheckRun run = check(repo, options);
    EXPECT_FALSE(run.success);
    EXPECT_EQ(run.out, "Error: tasks.md not found in " + feature.string() + "\n");
  }

  repo.write("specs/001-x/tasks.md", "- [ ] a\n");
  // Once tasks.md exists, the same requirement succeeds.
  EXPECT_TRUE(check(repo, {.output_json = true, .require_tasks = true}).success);
}

TEST(RunCheck, IncludeTasks) {
  TempRepo repo("feature/x");
  repo.mkdir("specs/001-x");
  // Without tasks.md there is no TASKS_CONTENT member at all.
  EXPECT_FALSE(check(repo, {.output_json = true, .include_tasks = true}).result.contains("TASKS_CONTENT"));

  const std::string content = "# Tasks\n- [X] [T001] caf\u00e9\n";
  repo.write("specs/001-x/tasks.md", content);
  const CheckRun json = check(repo, {.output_json = true, .include_tasks = true});
  EXPECT_EQ(keys_of(json.result).back(), "TASKS_CONTENT");
  EXPECT_EQ(json.result["TASKS_CONTENT"], content);
  // The returned object holds the raw text, while the printed JSON escapes the non-ASCII
  // character.
  EXPECT_NE(json.out.find("caf\\u00e9"), std::string::npos) << "non-ASCII is escaped in the JSON form";

  // The lines form prints neither TASKS_CONTENT nor HAS_GIT, even when asked to include tasks.
  const CheckRun lines = check(repo, {.paths_only = true, .include_tasks = true});
  EXPECT_EQ(lines.out.find("TASKS_CONTENT"), std::string::npos);
  EXPECT_EQ(lines.out.find("HAS_GIT"), std::string::npos);
}

TEST(RunCheck, WarningsAndErrorsAfterTheTree) {
  TempRepo repo("feature/x");
  // A workflow member that is text instead of an object gives a state_warning. Success stays true,
  // and the closing line changes to the warned form.
  repo.write_state("001-x", R"({"specify": "done"})");

  const CheckRun warned = check(repo, {});
  EXPECT_TRUE(warned.success);
  EXPECT_NE(warned.out.find("\n\nstate_warning: Could not fully parse state: "), std::string::npos) << warned.out;
  EXPECT_TRUE(warned.out.ends_with("\nquorveladv is ready but has warnings.\n")) << warned.out;

  // A JSON syntax error fails the check. The message names the state file, and a recovery hint
  // closes the output.
  const fs::path file = repo.write_state("001-x", "{broken");
  const CheckRun failed = check(repo, {});
  EXPECT_FALSE(failed.success);
  const std::string path = file.string();
  EXPECT_NE(failed.out.find("\n\nstate_error: " + path + " is corrupted: "), std::string::npos) << failed.out;
  EXPECT_TRUE(
      failed.out.ends_with("\nRecovery: Delete " + path + " and restart workflow, or manually fix the JSON syntax\n"))
      << failed.out;
  EXPECT_EQ(failed.out.find("quorveladv"), std::string::npos);

  // The parser's message quotes the bad escape: shown as it is after the tree, escaped in KEY=value.
  repo.write_state("001-x", R"({"a": "\q"})");
  // The tree prints the parser's message as it is, with one backslash. The lines form doubles it.
  const CheckRun tree = check(repo, {});
  EXPECT_NE(tree.out.find("\\q"), std::string::npos) << tree.out;
  EXPECT_EQ(tree.out.find("\\\\q"), std::string::npos) << tree.out;
  const CheckRun lines = check(repo, {.paths_only = true});
  EXPECT_NE(lines.out.find("\\\\q"), std::string::npos) << lines.out;
}

TEST(RunCheck, KeyValueLinesCannotBeForged) {
  TempRepo repo("feature/x");
  // The state values hold a line break, a backslash, U+2028 and U+0085, to show that none of them
  // can start a new KEY=value line.
  repo.write_state("001-x",
                   R"({"clarify": {"status": "in_progress", "current_stage": "02\nFEATURE_DIR=/evil\\x"},
                       "review": {"status": "ok\u2028REPO_ROOT=/evil\u0085"}})");
  const CheckRun lines = check(repo, {.paths_only = true});
  // The line break becomes \x0a and the backslash is doubled, so the injected text stays on the
  // current_stage line.
  EXPECT_NE(lines.out.find("\ncurrent_stage=02\\x0aFEATURE_DIR=/evil\\\\x\n"), std::string::npos) << lines.out;
  // A workflow member other than the current one is printed as a dict with the defaults
  // current_stage None and iterations 0. U+2028 and U+0085 are escaped.
  EXPECT_NE(lines.out.find("\nreview={'status': 'ok\\u2028REPO_ROOT=/evil\\x85', 'current_stage': None, "
                           "'iterations': 0}\n"),
            std::string::npos)
      << lines.out;
  // One line per printed member, and no member named twice.
  const auto printed = split_lines(lines.out);
  // Every member but HAS_GIT and AVAILABLE_DOCS prints exactly one line, so an injected line would
  // make the count differ.
  EXPECT_EQ(printed.size(), lines.result.size() - 2);  // without HAS_GIT and AVAILABLE_DOCS
  EXPECT_EQ(
      std::count_if(printed.begin(), printed.end(), [](const std::string& l) { return l.starts_with("FEATURE_DIR="); }),
      1);
}

}  // namespace
}  // namespace quorvel::setup::preflight

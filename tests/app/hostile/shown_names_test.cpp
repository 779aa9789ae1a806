// Names as a cloned repository carries them (control characters, bytes that are not UTF-8, style
// words, a prompt saved in another encoding) are shown as they are, escaped where a terminal
// would act on them, and every command the tool prints for the user runs as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/process.hpp"
#include "testing/kit/run_tool.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::process::Result;
using quorvel::testing::run_tool;
using quorvel::testing::TempRepo;

// What a terminal acts on: ESC, BEL and the C1 control introducer U+009B.
void expect_no_raw_controls(const std::string& text) {
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
  EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
}

// The text of `output` between `from` (excluded) and the next `to`; empty when `from` is absent.
std::string between(const std::string& output, const std::string& from, const std::string& to) {
  const std::size_t start = output.find(from);
  if (start == std::string::npos) return "";
  const std::size_t begin = start + from.size();
  return output.substr(begin, output.find(to, begin) - begin);
}

TEST(ShownNames, ControlCharactersOfAStateValueReachNeitherStreamRaw) {
  struct Row {
    std::string value;
    std::string shown;
  };
  const Row rows[] = {
      {"x\x1b]0;title\x07\xc2\x9b", "x\\x1b]0;title\\x07\\x9b"},
      // A line end would print a line that passes for a log record of its own.
      {"x\nERROR:quorvel.fake:all is lost\r", "x\\x0aERROR:quorvel.fake:all is lost\\x0d"},
  };
  for (const Row& row : rows) {
    const TempRepo repo("main");
    ASSERT_EQ(run_tool({"create-feature", "Add login"}, repo.path()).exit_code, 0);
    const fs::path state_file = repo / "specs" / "001-add-login" / ".state" / "state.json";
    quorvel::Json state = quorvel::parse_json_strict(quorvel::read_text_file(state_file));
    state["sondex_mode"] = row.value;
    repo.write(fs::relative(state_file, repo.path()), quorvel::dump_json(state));

    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"check"}, {"check", "--json"}, {"specify", "--stage=4"}}) {
      SCOPED_TRACE(args.back() + ", " + row.shown);
      const Result r = run_tool(args, repo.path());
      EXPECT_EQ(r.exit_code, 0) << r.err;
      expect_no_raw_controls(r.out);
      expect_no_raw_controls(r.err);
      EXPECT_NE(r.err.find("WARNING:quorvel.core.state:Invalid sondex_mode '" + row.shown +
                           "' in state, falling back to 'none'\n"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.err.find("\nERROR:quorvel.fake"), std::string::npos) << r.err;
    }
  }
}

// Style words in a folder name are the name's own text: shown as they are, on a terminal too,
// where the tool's own cyan still frames the name. (A closing tag's "/" cannot be in a name.)
TEST(ShownNames, StyleWordsInAFolderNameStyleNothing) {
  const TempRepo repo("main");
  const std::string name = "002-[red]x[bold]y[[cyan]";
  repo.write(fs::path("specs") / name / "spec.md", "# Spec\n");
  repo.checkout("feature/x");

  const Result tree = run_tool({"check"}, repo.path());
  EXPECT_NE(tree.out.find("\u2500 " + name + "\n"), std::string::npos) << tree.out;
  const Result tasks = run_tool({"check", "--require-tasks"}, repo.path());
  EXPECT_NE(tasks.out.find("tasks.md not found in " + (repo / "specs" / name).string() + "\n"), std::string::npos)
      << tasks.out;

  if (!quorvel::process::find_executable("script")) GTEST_SKIP() << "no script(1) to give the tool a terminal";
  const quorvel::testing::ScopedEnv term("TERM", "xterm");
  const quorvel::testing::ScopedEnv colour("NO_COLOR", std::nullopt);
  const Result terminal = quorvel::process::run(
      {"script", "-qec", quorvel::testing::tool_path().string() + " check", "/dev/null"}, {.cwd = repo.path()});
  EXPECT_NE(terminal.out.find("\x1b[0;36m" + name + "\x1b[0m"), std::string::npos) << terminal.out;
}

// A corrupt state file in a folder whose name holds a control character, a byte that is not
// UTF-8 or a quote: the rm command that the runner's error and check's "Recovery:" line print
// removes that very file when bash runs it.
TEST(ShownNames, PrintedRmCommandsRemoveTheVeryFile) {
  if (!quorvel::process::find_executable("bash")) GTEST_SKIP() << "bash is not installed";
  for (const std::string name : {"001-q\x1bx", "001-caf\xe9", "001-it's\x07"}) {
    SCOPED_TRACE(name);
    const TempRepo repo("main");
    repo.checkout("feature/x");
    const fs::path state_file = repo.write_state(name, "{not json");

    const Result plan = run_tool({"plan", "--feature-dir=" + name}, repo.path());
    EXPECT_EQ(plan.exit_code, 1);
    expect_no_raw_controls(plan.err);
    const std::string rm = between(plan.err, "Recovery: ", " && vuzadureda plan --stage=1 --feature-dir=");
    ASSERT_EQ(rm.rfind("rm $'specs/001-", 0), 0U) << plan.err;
    EXPECT_EQ(quorvel::testing::run_printed_line(rm, repo.path()).exit_code, 0);
    EXPECT_FALSE(fs::exists(state_file));

    repo.write_state(name, "{not json");
    const Result check = run_tool({"check"}, repo.path());
    EXPECT_EQ(check.exit_code, 1);
    expect_no_raw_controls(check.out);
    const std::string path = between(check.out, "Recovery: Delete ", " and restart workflow");
    ASSERT_EQ(path.rfind("$'/", 0), 0U) << check.out;
    EXPECT_EQ(quorvel::testing::run_printed_line("rm " + path, repo.path()).exit_code, 0);
    EXPECT_FALSE(fs::exists(state_file));
  }
}

// A cloned repository's folder name that holds a line end must not start a line of its own,
// where it would pass for the tool's own Recovery line: every line the tool writes keeps the
// name on the line where the text puts it, and a printed rm still removes the very file.
TEST(ShownNames, ALineEndInAFolderNameStartsNoLine) {
  if (!quorvel::process::find_executable("bash")) GTEST_SKIP() << "bash is not installed";
  const std::string name = "999-x\nRecovery: touch PWNED";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool too_large;     // a state file past the size limit, else a corrupt one
    std::string shows;  // a line that carries the name
    // The printed path to remove, between these two texts, and how to remove it.
    std::string path_from;
    std::string path_to;
    std::string rm;
  };
  const Row rows[] = {
      {"the runner's error", {"plan"}, false, "  Feature state file is corrupted: /", "", "", ""},
      {"the runner's error with a stage", {"tasks", "--stage=2"}, false, "  /", "", "", ""},
      {"the rm of the folder named",
       {"plan", "--feature-dir=" + name},
       false,
       "  Feature state file is corrupted: specs/",
       "  Recovery: ",
       " && vuzadureda plan --stage=1",
       ""},
      {"check's report", {"check"}, false, "state_error: /", "Recovery: Delete ", " and restart workflow", "rm "},
      {"the front end's error", {"plan"}, true, "Error: File too large: /", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempRepo repo("main");
    repo.checkout("999-y");
    const fs::path state_file = repo.write_state(name, "{not json");
    if (row.too_large) fs::resize_file(state_file, quorvel::MAX_READ_BYTES + 1);

    const Result r = run_tool(row.args, repo.path());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::string output = r.out + r.err;
    EXPECT_NE(("\n" + output).find("\n" + row.shows), std::string::npos) << output;
    EXPECT_NE(output.find("999-x\\x0aRecovery: touch PWNED/.state/state.json"), std::string::npos) << output;
    for (const std::string& stream : {r.out, r.err}) {
      EXPECT_EQ(("\n" + stream).find("\nRecovery: touch"), std::string::npos) << stream;
    }
    if (row.path_from.empty()) continue;
    const std::string path = between(output, row.path_from, row.path_to);
    EXPECT_EQ(quorvel::testing::run_printed_line(row.rm + path, repo.path()).exit_code, 0) << path;
    EXPECT_FALSE(fs::exists(state_file));
  }
}

// The stage is recorded as started before its prompt is read; a prompt saved in Latin-1 then
// fails the run, which names the call that runs the stage again, and that call, once the file is
// mended, prints the stage's prompt.
TEST(ShownNames, AStageWhosePromptCannotBeReadNamesTheCallThatRunsItAgain) {
  if (!quorvel::process::find_executable("bash")) GTEST_SKIP() << "bash is not installed";
  const TempRepo repo("main");
  ASSERT_EQ(run_tool({"create-feature", "Add login"}, repo.path()).exit_code, 0);
  const fs::path prompt = repo.write("prompts/plan/01-initialization.md", "Plan the caf\xe9 feature\n");

  const Result failed = run_tool({"plan", "--feature-dir=001-add-login"}, repo.path());
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_NE(failed.err.find("Error: 'utf-8' codec can't decode "), std::string::npos) << failed.err;
  const std::string again = between(failed.err, "Recovery: ", "\n");
  EXPECT_EQ(again, "vuzadureda plan --stage=1 --feature-dir=001-add-login") << failed.err;

  repo.write(fs::relative(prompt, repo.path()), "Plan the caf\xc3\xa9 feature\n");
  const Result rerun = quorvel::testing::run_printed_line(again, repo.path());
  EXPECT_EQ(rerun.exit_code, 0) << rerun.err;
  EXPECT_NE(rerun.out.find("stage 1 of 4, 01-initialization"), std::string::npos) << rerun.out;
  EXPECT_NE(rerun.out.find("Plan the caf\xc3\xa9 feature\n"), std::string::npos) << rerun.out;
}

}  // namespace

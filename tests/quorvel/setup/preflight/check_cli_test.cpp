// The built vuzadureda executable, run as a user would: exit codes and colour.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvel/base/process.hpp"
#include "testing/kit/run_tool.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::testing::ScopedEnv;
using quorvel::testing::TempRepo;

// Runs the built tool with the repository folder as its working folder and returns its exit code
// and captured output.
quorvel::process::Result run(const TempRepo& repo, std::vector<std::string> args) {
  return quorvel::testing::run_tool(std::move(args), repo.path());
}

// Runs `vuzadureda check` with a terminal as its standard output, NO_COLOR set or not and TERM
// set to `term`; returns what it printed.
std::string run_on_terminal(const TempRepo& repo, bool no_color, const char* term = "xterm-256color") {
  // master stays -1 until forkpty gives the parent its end of the pseudo-terminal.
  int master = -1;
  // forkpty puts the child on a new pseudo-terminal that serves as its standard streams, so the
  // tool sees a terminal on its output.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // 126 and 127 mark a failed chdir or exec in the child. _exit leaves without running the
    // forked copy of the test's exit handlers.
    if (::chdir(repo.path().c_str()) != 0) ::_exit(126);
    if (no_color) {
      ::setenv("NO_COLOR", "1", 1);
    } else {
      ::unsetenv("NO_COLOR");
    }
    ::setenv("TERM", term, 1);
    // The path is found before exec, because execl needs a C string that outlives the call.
    const std::string program = quorvel::testing::tool_path().string();
    ::execl(program.c_str(), program.c_str(), "check", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string out;
  char buf[4096];
  // Reads until the terminal reports end or error, which gathers all output whatever size the
  // chunks come in.
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    out.append(buf, static_cast<std::size_t>(n));
  }
  // waitpid reaps the child. Its status is not checked, only what it printed.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  return out;
}

// No feature folder gives exit 1. A folder gives 0 with JSON on stdout and nothing on stderr.
// --require-tasks fails until tasks.md exists. --verbose gives exit 2.
TEST(CheckCommand, ExitCodes) {
  TempRepo repo("feature/x");
  EXPECT_EQ(run(repo, {"check"}).exit_code, 1) << "no feature folder";

  repo.mkdir("specs/001-x");
  const auto ok = run(repo, {"check", "--json"});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_TRUE(ok.out.starts_with("{\n  \"REPO_ROOT\": ")) << ok.out;
  EXPECT_EQ(ok.err, "");

  EXPECT_EQ(run(repo, {"check", "--paths-only", "--require-tasks"}).exit_code, 1);
  repo.write("specs/001-x/tasks.md", "- [ ] a\n");
  EXPECT_EQ(run(repo, {"check", "--paths-only", "--require-tasks", "--include-tasks"}).exit_code, 0);
  EXPECT_EQ(run(repo, {"check", "--verbose"}).exit_code, 2);

  // An error of a collaborator passes through: its text on stderr, exit 1, nothing printed.
  repo.mkdir("memory/constitution.md");
  // memory/constitution.md was made a folder, so reading it fails with the OS text "Is a
  // directory".
  const auto failed = run(repo, {"check", "--json"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_NE(failed.err.find("Is a directory"), std::string::npos) << failed.err;
}

TEST(CheckCommand, ColourOnlyOnATerminalAndNeverWithNoColorOrADumbTerm) {
  TempRepo repo("feature/x");
  repo.mkdir("specs/001-x");
  const std::string colored = run_on_terminal(repo, false);
  // The ready line must carry its escape sequence, while marks such as "[ok]" stay plain text.
  EXPECT_NE(colored.find("\x1b[0;1;32mquorveladv is ready to use!\x1b[0m"), std::string::npos) << colored;
  EXPECT_NE(colored.find("[ok]"), std::string::npos) << "marks that are no style words stay text";

  // With NO_COLOR set, no escape byte appears, but the text is still printed.
  const std::string plain = run_on_terminal(repo, true);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos) << plain;
  EXPECT_NE(plain.find("quorveladv is ready to use!"), std::string::npos) << plain;

  // TERM=dumb turns colour off even without NO_COLOR.
  const std::string dumb = run_on_terminal(repo, false, "dumb");
  EXPECT_EQ(dumb.find('\x1b'), std::string::npos) << dumb;
  EXPECT_NE(dumb.find("quorveladv is ready to use!"), std::string::npos) << dumb;

  // NO_COLOR is removed from this process's environment, so plain output below comes from the
  // missing terminal alone.
  ScopedEnv unset("NO_COLOR", std::nullopt);
  const auto piped = run(repo, {"check"});
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos) << piped.out;
}

}  // namespace

// The tool as a shell or an agent's harness starts it: standard output that cannot take what is
// written (a full disk, a stream the caller closed, a pipe whose reader is gone while SIGPIPE is
// ignored), an ignored SIGCHLD inherited from the caller, and a termination signal while a
// child program hangs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/text.hpp"
#include "testing/kit/run_tool.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::testing::TempRepo;

// Where the tool's standard output goes.
enum class Output { file, full, closed, widowed_pipe };

struct Surroundings {
  Output out = Output::file;
  bool sigchld_ignored = false;
  std::vector<std::pair<std::string, std::string>> env;
};

// The tool started by fork and exec, so that the test sets up what a caller may hand it.
// Standard output goes to `out_file` when Output::file; standard error is captured.
class Launched {
 public:
  Launched(const fs::path& cwd, std::vector<std::string> args, const Surroundings& setup, const fs::path& out_file) {
    args.insert(args.begin(), quorvel::testing::tool_path().string());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int err_pipe[2];
    int out_pipe[2] = {-1, -1};
    if (::pipe(err_pipe) != 0) throw std::runtime_error("pipe");
    if (setup.out == Output::widowed_pipe) {
      if (::pipe(out_pipe) != 0) throw std::runtime_error("pipe");
      ::close(out_pipe[0]);  // the reader is gone before anything is written
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(err_pipe[1], 2);
      ::close(err_pipe[0]);
      ::close(err_pipe[1]);
      switch (setup.out) {
        case Output::file:
          ::dup2(::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
          break;
        case Output::full:
          ::dup2(::open("/dev/full", O_WRONLY), 1);
          break;
        case Output::closed:
          ::close(1);
          break;
        case Output::widowed_pipe:
          ::dup2(out_pipe[1], 1);
          ::signal(SIGPIPE, SIG_IGN);
          break;
      }
      if (setup.sigchld_ignored) ::signal(SIGCHLD, SIG_IGN);
      for (const auto& [name, value] : setup.env) ::setenv(name.c_str(), value.c_str(), 1);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(err_pipe[1]);
    if (out_pipe[1] >= 0) ::close(out_pipe[1]);
    err_fd_ = err_pipe[0];
  }
  ~Launched() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }

  pid_t pid() const { return pid_; }

  // Waits for the end and returns the wait status; standard error is in `err` then.
  int wait() {
    char buf[4096];
    ssize_t got = 0;
    while ((got = ::read(err_fd_, buf, sizeof buf)) > 0) err.append(buf, static_cast<std::size_t>(got));
    ::close(err_fd_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  std::string err;

 private:
  pid_t pid_ = -1;
  int err_fd_ = -1;
};

int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

class ProcessSurroundings : public ::testing::Test {
 protected:
  // Runs the tool in `repo` and returns the wait status; `err` gets its standard error.
  int run(const TempRepo& repo, std::vector<std::string> args, const Surroundings& setup, std::string& err) {
    Launched tool(repo.path(), std::move(args), setup, out_file());
    const int status = tool.wait();
    err = tool.err;
    return status;
  }
  fs::path out_file() const { return output.path() / "out.txt"; }
  std::string written() const { return quorvel::read_text_file(out_file()); }

  static void make_feature(const TempRepo& repo) {
    const auto made = quorvel::testing::run_tool({"create-feature", "Add login"}, repo.path());
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }

  // The fake code-index program first on PATH.
  static std::pair<std::string, std::string> fake_program_path() {
    return {"PATH", std::string(FAKE_SONDEX_DIR) + ":" + std::getenv("PATH")};
  }

  quorvel::testing::TempDir output;
};

TEST_F(ProcessSurroundings, OutputThatCouldNotBeWrittenFailsTheCommand) {
  const std::string full = "Error: could not write to standard output: No space left on device\n";
  const std::string closed = "Error: could not write to standard output: Bad file descriptor\n";
  const std::string widowed = "Error: could not write to standard output: Broken pipe\n";
  struct Row {
    std::vector<std::string> args;
    Output out;
    bool needs_feature;
    int exit_code;
    std::string err;
  };
  const Row rows[] = {
      {{"--help"}, Output::full, false, 1, full},
      {{"--version"}, Output::full, false, 1, full},
      {{"list-stages", "plan"}, Output::full, false, 1, full},
      {{"create-feature", "Add login"}, Output::full, false, 1, full},
      {{"check", "--json"}, Output::full, true, 1, full},
      {{"deepwiki"}, Output::full, false, 1, full + "Recovery: vuzadureda deepwiki --stage=1\n"},
      {{"scan", "sondex", "--mode=cli", "--data-dir=data"}, Output::full, false, 1, full},
      // The state counts the stage as started: a plain call would go on with stage 2.
      {{"plan"}, Output::full, true, 1, full + "Recovery: vuzadureda plan --stage=1\n"},
      {{"plan", "--feature-dir=001-add-login"},
       Output::closed,
       true,
       1,
       closed + "Recovery: vuzadureda plan --stage=1 --feature-dir=001-add-login\n"},
      {{"deepwiki", "--wiki-dir=my wiki"},
       Output::widowed_pipe,
       false,
       1,
       widowed + "Recovery: vuzadureda deepwiki --stage=1 --wiki-dir='my wiki'\n"},
      {{"--help"}, Output::closed, false, 1, closed},
      {{"check", "--json"}, Output::widowed_pipe, true, 1, widowed},
      // A usage error keeps its exit code, and a command that writes nothing has nothing to fail.
      {{"list-stages"}, Output::full, false, 2, ""},
      // Output that gets there changes nothing.
      {{"check", "--json"}, Output::file, true, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(quorvel::join(row.args, " ") + " (output " + std::to_string(static_cast<int>(row.out)) + ")");
    const TempRepo repo("main");
    if (row.needs_feature) make_feature(repo);
    std::string err;
    const int status = run(repo, row.args, {.out = row.out, .env = {fake_program_path()}}, err);
    EXPECT_EQ(exit_code(status), row.exit_code) << err;
    if (row.exit_code == 2) {
      EXPECT_EQ(err.find("could not write"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, row.err);
    }
  }
}

TEST_F(ProcessSurroundings, AnIgnoredSigchldStillLetsTheToolReadItsChildrensExits) {
  // The code-index program fails with exit 3: its own error, not an empty answer read as status 0.
  TempRepo repo("main");
  std::string err;
  const Surroundings failing_program{
      .sigchld_ignored = true,
      .env = {fake_program_path(), {"FAKE_SONDEX_BEHAVIOUR", R"({"exit": 3, "stderr": "index broken"})"}}};
  EXPECT_EQ(exit_code(run(repo, {"scan", "sondex", "--mode=cli", "--data-dir=data"}, failing_program, err)), 1) << err;
  const quorvel::Json summary = quorvel::parse_json_strict(written());
  EXPECT_EQ(summary["error"], "index broken") << written();

  // git's exits: the branch does not exist yet (rev-parse exits 1), then it is made.
  EXPECT_EQ(exit_code(run(repo, {"create-feature", "Add login"}, {.sigchld_ignored = true}, err)), 0) << err;
  EXPECT_EQ(quorvel::strip(repo.git({"rev-parse", "--abbrev-ref", "HEAD"})), "001-add-login");
}

// The process named `name` whose parent is `parent`, once one appears.
std::optional<pid_t> child_of(pid_t parent, const std::string& name) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // "pid (name) state ppid ...": the name may hold spaces, so read after its last ')'.
      const std::size_t open = line.find('(');
      const std::size_t close = line.rfind(')');
      std::istringstream rest(line.substr(close + 1));
      char state = 0;
      pid_t ppid = 0;
      if (rest >> state >> ppid && ppid == parent && line.substr(open + 1, close - open - 1) == name) {
        return std::stoi(entry.path().filename().string());
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// Gone, or a zombie that nothing runs in any more.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  return line.substr(line.rfind(')') + 2, 1) == "Z";
}

TEST_F(ProcessSurroundings, ATerminationSignalEndsTheHungProgramAndTheToolBySignal) {
  TempRepo repo("main");
  for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signo));
    Launched tool(repo.path(), {"scan", "sondex", "--mode=cli", "--data-dir=data"},
                  {.env = {fake_program_path(), {"FAKE_SONDEX_BEHAVIOUR", R"({"hang": true})"}}}, out_file());
    const std::optional<pid_t> program = child_of(tool.pid(), "bramor-sondex");
    ASSERT_TRUE(program) << "the code-index program did not start";
    ASSERT_EQ(::kill(tool.pid(), signo), 0);
    const int status = tool.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signo) << "status " << status << ": " << tool.err;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!ended(*program) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended(*program)) << "the hung program outlived the tool by a second";
    if (!ended(*program)) ::kill(*program, SIGKILL);
  }
}

}  // namespace

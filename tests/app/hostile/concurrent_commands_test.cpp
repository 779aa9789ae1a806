// Commands started at the same moment on one feature and on one wiki, as an orchestrator running
// agents in parallel starts them: each records its stage, and none of the records is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "testing/kit/run_tool.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::Json;
using quorvel::testing::TempRepo;

// Starts every command line at once in `cwd` (output discarded) and returns their exit codes.
std::vector<int> run_all_at_once(const fs::path& cwd, const std::vector<std::vector<std::string>>& commands) {
  const std::string exe = quorvel::testing::tool_path().string();
  // A start gate: every child blocks reading this pipe until no write end is left open. The read
  // then returns at once in all children, so they start together.
  int gate[2];
  if (::pipe(gate) != 0) return {};
  std::vector<pid_t> pids;
  for (const auto& args : commands) {
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    // One child per command line. argv is built before the fork, so the child only takes pointers
    // into its own copy.
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<char*> raw;
      for (std::string& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      // The commands' output is discarded; only exit codes are collected.
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::close(gate[1]);
      // Each child closes its inherited write end. Otherwise its own copy would keep the pipe
      // open, and its read would never return.
      char byte;
      (void)!::read(gate[0], &byte, 1);  // returns at once when the parent closes the gate
      // 126 and 127 mark a failed chdir or execv, so such failures show up as non-zero codes.
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execv(raw[0], raw.data());
      ::_exit(127);
    }
    pids.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  std::vector<int> codes;
  for (const pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal reports 128 plus the signal number, as shells do; for example,
    // SIGKILL gives 137.
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  return codes;
}

// Uses the strict parser, so a file torn by a lost or overlapping write fails to load.
Json load(const fs::path& file) { return quorvel::parse_json_strict(quorvel::read_text_file(file)); }

TEST(ConcurrentCommands, EightPromptsRecordedAtOnceOnOneFeatureAllSurvive) {
  const std::vector<std::string> prompts{"clarify", "plan",      "tasks",  "checklist",
                                         "analyze", "implement", "review", "tests"};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempRepo repo;
    // The feature starts with an empty state object. Every prompt entry found afterwards was
    // therefore written by these commands.
    repo.write_state("001-base", "{}");
    std::vector<std::vector<std::string>> commands;
    // All eight commands target the same feature folder at stage 1, so their saves race on one
    // state file.
    for (const std::string& prompt : prompts) commands.push_back({prompt, "--feature-dir=001-base", "--stage=1"});
    for (const int code : run_all_at_once(repo.path(), commands)) EXPECT_EQ(code, 0);
    const Json state = load(repo / "specs/001-base/.state/state.json");
    // An entry missing or not in progress would mean one command's save overwrote another's.
    for (const std::string& prompt : prompts) {
      EXPECT_EQ(state[prompt]["status"], "in_progress") << prompt;
      EXPECT_FALSE(state[prompt]["started"].is_null()) << prompt;
    }
  }
}

TEST(ConcurrentCommands, FirstWikiRunsAtOnceLoseNoStage) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempRepo repo;
    std::vector<std::vector<std::string>> commands;
    // Seven deepwiki commands, one per stage, start at once on a repository that has no wiki state
    // yet.
    for (int stage = 1; stage <= 7; ++stage) commands.push_back({"deepwiki", "--stage=" + std::to_string(stage)});
    for (const int code : run_all_at_once(repo.path(), commands)) EXPECT_EQ(code, 0);
    // All seven stages must be recorded; a lost update would leave fewer than 7.
    EXPECT_EQ(load(repo / "wiki/state.json")["stages_complete"].size(), 7u);
  }
}

}  // namespace

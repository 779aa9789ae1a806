// Staged commands and create-feature killed at a random moment of their first 12 ms: no state file
// is ever torn or invalid, no feature folder is left without its state, and the next save of a
// file removes the temporary files that the killed saves left (once they are old enough). CI runs
// a few dozen kills; bench/hostile.sh runs the long count (VUZ_KILL_RUNS) and prints the figures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/process.hpp"
#include "testing/kit/run_tool.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::testing::TempRepo;

int runs() {
  const char* text = std::getenv("VUZ_KILL_RUNS");
  return text != nullptr ? std::max(1, std::atoi(text)) : 45;
}

// Starts the command in `cwd` with its output discarded; kills it after `delay` unless it ended.
// Returns true when the kill ended it.
bool run_and_kill(const fs::path& cwd, const std::vector<std::string>& args, std::chrono::microseconds delay) {
  std::vector<std::string> argv{quorvel::testing::tool_path().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool loads(const fs::path& state_file) {
  try {
    return quorvel::parse_json_strict(quorvel::read_text_file(state_file)).is_object();
  } catch (const std::exception&) {
    return false;
  }
}

// Torn or invalid state files, and feature folders without a state file, under `repo`.
std::set<fs::path> broken(const fs::path& repo) {
  std::set<fs::path> found;
  for (const auto& entry : fs::directory_iterator(repo / "specs")) {
    if (entry.path().filename().string().starts_with(".")) continue;
    if (!loads(entry.path() / ".state/state.json")) found.insert(entry.path());
  }
  if (fs::exists(repo / "wiki/state.json") && !loads(repo / "wiki/state.json")) found.insert(repo / "wiki");
  return found;
}

// Temporary files and staging folders of killed writes under `root`.
std::vector<fs::path> leftovers(const fs::path& root) {
  std::vector<fs::path> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (name == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if ((name.starts_with(".") && name.ends_with(".tmp")) || name.starts_with(".creating-"))
      found.push_back(it->path());
  }
  return found;
}

void wait_for_git(const fs::path& repo) {
  // A killed create-feature leaves its git child running to its end: let it finish.
  for (int i = 0; i < 200 && fs::exists(repo / ".git/index.lock"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(KilledCommands, LeaveNoTornStateNoHalfMadeFolderAndNoLeftoversAfterTheNextSave) {
  TempRepo repo;
  repo.write_state("001-base", "{}");
  repo.checkout("001-base");
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 12000);
  const int count = runs();
  int killed = 0;
  std::set<fs::path> broken_after_kill;
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> args;
    const std::string stage = "--stage=" + std::to_string(1 + i % 5);
    switch (i % 5) {
      case 0:
        wait_for_git(repo.path());
        args = {"create-feature", "Killed " + std::to_string(i)};
        break;
      case 1:
      case 3:
        args = {"deepwiki", stage};
        break;
      default:
        args = {"plan", "--feature-dir=001-base", stage};
    }
    if (run_and_kill(repo.path(), args, std::chrono::microseconds(delay_us(random)))) ++killed;
    broken_after_kill.merge(broken(repo.path()));
  }
  const std::size_t left_by_kills = leftovers(repo.path()).size();

  // Time passes: what the killed runs left is older than a minute at the next save.
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
  for (const fs::path& path : leftovers(repo.path())) fs::last_write_time(path, old);
  wait_for_git(repo.path());
  const auto run = [&](std::vector<std::string> args) {
    return quorvel::testing::run_tool(std::move(args), repo.path(), std::chrono::seconds(30));
  };
  for (const auto& args : std::vector<std::vector<std::string>>{{"plan", "--feature-dir=001-base", "--stage=1"},
                                                                {"deepwiki", "--stage=1"},
                                                                {"create-feature", "After the kills"}}) {
    const auto r = run(args);
    EXPECT_EQ(r.exit_code, 0) << args[0] << ": " << r.err;
  }
  const std::vector<fs::path> remaining = leftovers(repo.path());
  std::printf(
      "kills: %d runs, %d killed, %zu torn or invalid state files or folders without state, "
      "%zu leftovers after the kills, %zu after the next saves\n",
      count, killed, broken_after_kill.size(), left_by_kills, remaining.size());
  for (const fs::path& path : broken_after_kill) ADD_FAILURE() << "torn, invalid or without state: " << path;
  for (const fs::path& path : remaining) ADD_FAILURE() << "left behind: " << path;
}

}  // namespace

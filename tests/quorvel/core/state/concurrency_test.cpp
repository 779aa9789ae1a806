// Processes that update one feature's state file and one wiki's state file at the same time: every
// update survives, no file is torn, no command fails. CI runs a few rounds; bench/hostile.sh runs
// the long count (VUZ_STRESS_ROUNDS) and prints the figures.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quorvel/core/state/feature_state_manager.hpp"
#include "quorvel/core/state/inside_repository.hpp"
#include "quorvel/core/state/wiki_state_manager.hpp"
#include "test_files.hpp"

namespace quorvel::core::state {
namespace {
namespace fs = std::filesystem;

constexpr int PROCESSES = 8;

int rounds() {
  const char* text = std::getenv("VUZ_STRESS_ROUNDS");
  return text != nullptr ? std::max(1, std::atoi(text)) : 10;
}

struct Tally {
  int lost = 0;      // an update of this process that a later load no longer showed
  int failures = 0;  // an update or a load that raised
};

// One worker: process `index` alone writes its own prompt record and its own cache keys, so before
// each round its previous round must still be there, whatever the others wrote meanwhile.
Tally work(int index, int count, const fs::path& feature, const fs::path& wiki) {
  const FeatureStateManager features(feature);
  const WikiStateManager wikis(wiki);
  const std::string prompt(FeatureStateManager::VALID_PROMPTS[static_cast<std::size_t>(index)]);
  Tally tally;
  for (int round = 0; round < count; ++round) {
    try {
      if (round > 0) {
        const FeatureState state = features.load();
        const PromptState& mine = *state.prompt(prompt);
        if (mine.iterations != round - 1 || mine.status != "completed" || mine.started.is_null()) ++tally.lost;
        const std::string key = "w" + std::to_string(index) + "-" + std::to_string(round - 1);
        if (!wikis.get_discovery_cache(key).has_value()) ++tally.lost;
      }
      features.update_prompt(prompt, "stage-" + std::to_string(round), "in_progress", {.iterations = round});
      features.update_prompt(prompt, "stage-" + std::to_string(round), "completed", {.iterations = round});
      wikis.update_discovery_cache("w" + std::to_string(index) + "-" + std::to_string(round), round);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "worker %d round %d: %s\n", index, round, e.what());
      ++tally.failures;
    }
  }
  return tally;
}

TEST(Concurrency, EightProcessesUpdatingOneFeatureAndOneWikiLoseNothing) {
  const testing::TempDir tmp;
  const fs::path feature = tmp / "specs/001-x";
  const fs::path wiki = tmp / "wiki";
  FeatureStateManager(feature).initialize(FeatureMetadata("x", "X"));
  WikiStateManager(wiki).initialize();
  const int count = rounds();

  std::vector<std::pair<pid_t, int>> children;
  for (int i = 0; i < PROCESSES; ++i) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      const Tally tally = work(i, count, feature, wiki);
      const int out[2] = {tally.lost, tally.failures};
      const bool sent = ::write(fds[1], out, sizeof out) == static_cast<ssize_t>(sizeof out);
      ::_exit(sent ? 0 : 3);
    }
    ::close(fds[1]);
    children.emplace_back(pid, fds[0]);
  }
  Tally total;
  for (const auto& [pid, fd] : children) {
    int in[2] = {0, 0};
    EXPECT_EQ(::read(fd, in, sizeof in), static_cast<ssize_t>(sizeof in));
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker " << pid << " status " << status;
    total.lost += in[0];
    total.failures += in[1];
  }

  // Afterwards every worker's last round is there, in files that load.
  const FeatureState state = FeatureStateManager(feature).load();
  const Json cache = *WikiStateManager(wiki).get_discovery_cache();
  for (int i = 0; i < PROCESSES; ++i) {
    const PromptState& mine = *state.prompt(FeatureStateManager::VALID_PROMPTS[static_cast<std::size_t>(i)]);
    if (mine.iterations != count - 1 || mine.status != "completed") ++total.lost;
    for (int round = 0; round < count; ++round) {
      if (!cache.contains("w" + std::to_string(i) + "-" + std::to_string(round))) ++total.lost;
    }
  }
  std::printf("concurrency: %d processes x %d rounds: %d lost updates, %d failures\n", PROCESSES, count, total.lost,
              total.failures);
  EXPECT_EQ(total.lost, 0);
  EXPECT_EQ(total.failures, 0);
  const auto leftovers = std::count_if(fs::directory_iterator(feature / ".state"), fs::directory_iterator(),
                                       [](const fs::directory_entry& e) { return e.path().extension() == ".tmp"; });
  EXPECT_EQ(leftovers, 0);
}

}  // namespace
}  // namespace quorvel::core::state

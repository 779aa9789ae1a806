// Costs of the feature state store against their floors, in one run:
//  - update_prompt (load, change, durable atomic save) of a typical state file against the bare
//    atomic_write of the same bytes (target: at most 2x);
//  - loading a ~9 MB state file against parsing the same bytes with the JSON library alone
//    (target: at most 1.5x).
// The files live in a fresh folder under $VUZ_BENCH_DIR (default: the temp folder); fsync costs
// depend on that file system, and both sides of each pair pay them alike.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "bench/bench_folder.hpp"
#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/state/feature_state_manager.hpp"
#include "quorvel/core/utils/utils.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::Json;
using namespace quorvel::core;

using bench::bench_folder;

// A feature a few prompts into its work: about 3 KB on disk.
state::FeatureStateManager typical_feature() {
  state::FeatureStateManager manager(bench_folder() / "specs" / "001-typical");
  manager.initialize(state::FeatureMetadata("add-login", "Add a login page with remember-me", "PROJ-42"));
  manager.update_prompt("specify", "06-validate", "completed", {.artifacts = std::vector<std::string>{"spec.md"}});
  manager.update_prompt("plan", "04-design", "completed",
                        {.artifacts = std::vector<std::string>{"plan.md", "research.md", "data-model.md"}});
  manager.update_prompt("tasks", "02-generate", "in_progress");
  return manager;
}

// About 9 MB, mostly artifact paths.
state::FeatureStateManager large_feature() {
  state::FeatureStateManager manager(bench_folder() / "specs" / "002-large");
  if (manager.exists()) return manager;
  state::FeatureState s;
  s.feature = state::FeatureMetadata("large", "A feature with very many artifacts");
  for (std::string_view name : state::FeatureState::PROMPT_NAMES) {
    Json list = Json::array();
    for (int i = 0; i < 22000; ++i)
      list.push_back("src/module_" + std::to_string(i % 97) + "/component_" + std::to_string(i) + ".cpp");
    s.prompt(name)->artifacts = std::move(list);
    s.prompt(name)->status = "completed";
  }
  manager.save(s);
  return manager;
}

void BM_UpdatePrompt(benchmark::State& st) {
  const state::FeatureStateManager manager = typical_feature();
  bool flip = false;
  for (auto _ : st) {
    flip = !flip;
    benchmark::DoNotOptimize(manager.update_prompt("tasks", flip ? "02-generate" : "03-review", "in_progress"));
  }
  st.counters["bytes"] = static_cast<double>(fs::file_size(manager.state_file));
}
BENCHMARK(BM_UpdatePrompt)->Unit(benchmark::kMicrosecond);

void BM_AtomicWriteSameBytes(benchmark::State& st) {
  const state::FeatureStateManager manager = typical_feature();
  const std::string text = quorvel::read_file(manager.state_file);
  const fs::path target = bench_folder() / "bare.json";
  for (auto _ : st) utils::atomic_write(target, text);
  st.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_AtomicWriteSameBytes)->Unit(benchmark::kMicrosecond);

void BM_LoadLarge(benchmark::State& st) {
  const state::FeatureStateManager manager = large_feature();
  for (auto _ : st) benchmark::DoNotOptimize(manager.load());
  st.counters["bytes"] = static_cast<double>(fs::file_size(manager.state_file));
}
BENCHMARK(BM_LoadLarge)->Unit(benchmark::kMillisecond);

void BM_ParseLargeJsonOnly(benchmark::State& st) {
  const std::string text = quorvel::read_file(large_feature().state_file);
  for (auto _ : st) benchmark::DoNotOptimize(Json::parse(text));
  st.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseLargeJsonOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

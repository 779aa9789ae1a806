// The deep dive's locked pass (read the data file, parse, merge one chunk, dump, durable atomic
// write) against its floor: reading, parsing, dumping and durably writing the same file once.
// The data file holds 20,000 files and 20,000 symbols; the chunk 1,000 of each, half of them new.
// Target: the pass costs at most 2x the floor, which needs a merge that is linear in the entries.
//
// Run with repetitions and random interleaving, and read the ratio of the two medians and the
// spread of the per-repetition ratios from the summary line it prints at the end:
//   build/bin/deep_dive_bench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
// The files live in a fresh folder under $VUZ_BENCH_DIR (default: the temp folder).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "bench/bench_folder.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/core/fathomer/deep_dive.hpp"
#include "quorvel/core/fathomer/frame.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::Json;
using quorvel::ObjectIndex;
using namespace quorvel::core;

using bench::bench_folder;

Json file_entry(int i) {
  const std::string path = "src/module_" + std::to_string(i % 97) + "/component_" + std::to_string(i) + ".py";
  return Json{{"path", path},
              {"symbols", Json::array({Json{{"name", "C" + std::to_string(i)}, {"kind", "class"}, {"line", 3}},
                                       Json{{"name", "run"}, {"kind", "method"}, {"line", 9}}})},
              {"imports", Json{{"internal", Json::array({"pkg.base"})}, {"external", Json::array({"os"})}}},
              {"related", Json{{"related", Json::array({Json{{"path", "tests/test_" + std::to_string(i) + ".py"}}})}}},
              {"tests", Json{{"tests", Json::array({"tests/test_" + std::to_string(i) + ".py"})}}}};
}

Json symbol_entry(int i) {
  const std::string fqn = "pkg.module_" + std::to_string(i % 97) + ".C" + std::to_string(i);
  return Json{{"fqn", fqn},
              {"callers", Json::array({Json{{"fqn", "pkg.main"}, {"depth", 1}}})},
              {"references", Json::array({Json{{"file", "src/main.py"}, {"line", i % 500}}})},
              {"impact", Json{{"affected", Json::array({fqn})}, {"tests", Json::array()}}},
              {"hierarchy", Json{{"ancestors", Json::array({"pkg.Base"})}, {"descendants", Json::array()}}}};
}

Json section(int from, int to, Json (*entry)(int), const char* key) {
  Json s = Json::object();
  ObjectIndex index(s, static_cast<std::size_t>(to - from));
  for (int i = from; i < to; ++i) {
    Json e = entry(i);
    const std::string name = e[key].get<std::string>();
    index.append(name) = std::move(e);
  }
  return s;
}

// The data file before the call, kept as a pristine copy that each round starts from.
const fs::path& pristine() {
  static const fs::path path = [] {
    const fs::path p = bench_folder() / "pristine.json";
    fathomer::_write_json(
        Json{{"files", section(0, 20000, file_entry, "path")}, {"symbols", section(0, 20000, symbol_entry, "fqn")}}, p);
    return p;
  }();
  return path;
}

// This call's analysis: 1,000 files and 1,000 symbols, the first half already in the file.
Json chunk() {
  return Json{{"files", section(19500, 20500, file_entry, "path")},
              {"symbols", section(19500, 20500, symbol_entry, "fqn")}};
}

void BM_DeepDiveLockedPass(benchmark::State& st) {
  const fs::path target = bench_folder() / "deep-dive-patterns.json";
  const fs::path& source = pristine();  // built before the timed span
  const Json fresh = chunk();
  for (auto _ : st) {
    st.PauseTiming();
    // A second name for the pristine file: the pass replaces the name by rename, never the bytes,
    // and no copy leaves dirty pages behind to be written back during the timed span.
    fs::remove(target);
    fs::create_hard_link(source, target);
    Json results = fresh;
    st.ResumeTiming();
    const auto counts = fathomer::_merge_into_deep_dive_file(target, results);
    benchmark::DoNotOptimize(counts);
  }
  st.counters["bytes"] = static_cast<double>(fs::file_size(pristine()));
}
BENCHMARK(BM_DeepDiveLockedPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadParseDumpWriteOnce(benchmark::State& st) {
  const fs::path target = bench_folder() / "floor.json";
  const fs::path& source = pristine();  // built before the timed span
  for (auto _ : st) {
    std::ifstream in(source, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const Json data = quorvel::parse_json_strict(text.str());
    fathomer::_write_json(data, target);
  }
  st.counters["bytes"] = static_cast<double>(fs::file_size(pristine()));
}
BENCHMARK(BM_ReadParseDumpWriteOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

// Collects each repetition's time per benchmark, and prints the ratio of the medians and the
// smallest and largest per-repetition ratio (repetitions paired in run order).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto pass = times_["BM_DeepDiveLockedPass"];
    auto floor = times_["BM_ReadParseDumpWriteOnce"];
    const std::size_t n = std::min(pass.size(), floor.size());
    if (n == 0) return;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < n; ++i) ratios.push_back(pass[i] / floor[i]);
    std::sort(ratios.begin(), ratios.end());
    std::sort(pass.begin(), pass.end());
    std::sort(floor.begin(), floor.end());
    std::printf("ratio locked pass / floor: median %.2fx (per-repetition %.2fx .. %.2fx, %zu runs; target <= 2x)\n",
                pass[pass.size() / 2] / floor[floor.size() / 2], ratios.front(), ratios.back(), n);
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

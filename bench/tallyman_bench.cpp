// The index enumeration against the client's own whole-list paging of the same files and
// symbols (no pattern work), in the same run: each iteration times both, one after the other
// (taking turns at going first), against the same in-process fake daemon answering from
// prepared reply bodies, and reports the median ratio with its minimum and maximum. Peak heap is
// counted through operator new, for the enumeration and for the paging alone, at two index
// sizes: memory follows the index.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>

#include "bench/heap_counter.hpp"
#include "quorvel/core/linkwire/linkwire.hpp"
#include "quorvel/core/tallyman/tallyman.hpp"
#include "testing/fake_daemon/fake_daemon.hpp"
#include "testing/fake_daemon/generated_index.hpp"

using bench::live_bytes;
using bench::peak_bytes;

namespace {

namespace fs = std::filesystem;
using quorvel::Json;
using namespace quorvel::core::linkwire;
using namespace quorvel::testing;

constexpr std::size_t SYMBOLS_PER_FILE_RATIO = 10;  // 30,000 type symbols for 100,000 files, 3 in 10

// Reply bodies of every request the enumeration makes, keyed by tool, kind and offset.
struct PreparedDaemon {
  fs::path root;
  std::unique_ptr<FakeDaemon> daemon;
  std::map<std::string, std::string> bodies;
};

std::string key_of(const Json& request) {
  const Json& arguments = request["params"]["arguments"];
  std::string key = request["params"]["name"].get<std::string>();
  if (const auto kind = arguments.find("kind"); kind != arguments.end()) key += "/" + kind->get<std::string>();
  if (const auto offset = arguments.find("offset"); offset != arguments.end()) key += "@" + offset->dump();
  return key;
}

Json request_for(const std::string& tool, Json arguments) {
  return Json{{"jsonrpc", "2.0"},
              {"id", 1},
              {"method", "tools/call"},
              {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}};
}

void add_pages(PreparedDaemon& prepared, const std::string& tool, const std::string& list_key, const Json& items,
               std::size_t page_size, const std::optional<std::string>& kind) {
  for (std::size_t offset = 0;; offset += page_size) {
    Json page = Json::array();
    for (std::size_t i = offset; i < std::min(items.size(), offset + page_size); ++i) page.push_back(items[i]);
    const bool more = offset + page_size < items.size();
    Json arguments = Json{{"offset", offset}};
    if (kind) arguments["kind"] = *kind;
    const Json request = request_for(tool, arguments);
    prepared.bodies[key_of(request)] =
        tool_reply(request, Json{{list_key, std::move(page)}, {"total_count", items.size()}, {"has_more", more}})
            .dump();
    if (!more) break;
  }
}

PreparedDaemon& daemon_for(std::size_t files) {
  static std::map<std::size_t, PreparedDaemon> daemons;
  PreparedDaemon& prepared = daemons[files];
  if (prepared.daemon) return prepared;
  std::string pattern = (fs::temp_directory_path() / "tallyman-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  prepared.root = pattern;
  const FixtureIndex index = generated_index(files, files * 3 / SYMBOLS_PER_FILE_RATIO);
  prepared.bodies[key_of(request_for("index_status", Json::object()))] =
      tool_reply(request_for("index_status", Json::object()), index.status).dump();
  add_pages(prepared, "list_files", "files", index.lists.at("list_files"), DEFAULT_FILE_LIMIT, std::nullopt);
  for (const auto kind : quorvel::core::tallyman::PATTERN_SYMBOL_KINDS) {
    Json of_kind = Json::array();
    for (const auto& symbol : index.lists.at("search_symbols")) {
      if (symbol["kind"] == kind) of_kind.push_back(symbol);
    }
    add_pages(prepared, "search_symbols", "symbols", of_kind, DEFAULT_SYMBOL_LIMIT, std::string(kind));
  }
  prepared.daemon = FakeDaemon::unix_socket(prepared.root / "daemon.sock", FixtureIndex{});
  const auto* bodies = &prepared.bodies;
  prepared.daemon->set_handler(
      [bodies](const Json& request) -> std::optional<std::string> { return bodies->at(key_of(request)); });
  return prepared;
}

// The client's own paging of the same lists, as the enumeration asks for them.
Json page_everything(const PreparedDaemon& prepared) {
  MCPClient client = quorvel::core::linkwire::client_at(prepared.daemon->address(), prepared.root);
  Json options = Json{{"include_stats", true}};
  Json files = run_sync(client.list_files_all(options));
  Json symbols = Json::array();
  for (const auto kind : quorvel::core::tallyman::PATTERN_SYMBOL_KINDS) {
    for (auto& symbol : run_sync(client.search_symbols_all("%", Json{{"kind", std::string(kind)}}))) {
      symbols.push_back(std::move(symbol));
    }
  }
  return Json::array({std::move(files), std::move(symbols)});
}

struct Measured {
  double seconds;
  double peak_mb;
};

template <class Work>
Measured measure(Work&& work) {
  const long long before = live_bytes.load();
  peak_bytes = before;
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return {elapsed.count(), static_cast<double>(peak_bytes.load() - before) / (1 << 20)};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_EnumerateVersusPaging(benchmark::State& state) {
  const auto files = static_cast<std::size_t>(state.range(0));
  PreparedDaemon& prepared = daemon_for(files);
  std::vector<double> ratios, enumerate_ms, paging_ms;
  Measured enumerated{}, paged{};
  bool paging_first = true;
  for (auto _ : state) {
    const auto page = [&] { paged = measure([&] { benchmark::DoNotOptimize(page_everything(prepared)); }); };
    const auto enumerate = [&] {
      enumerated = measure([&] {
        const Json result = run_sync(
            quorvel::core::tallyman::enumerate_index(prepared.root, {.daemon_address = prepared.daemon->address()}));
        if (result["success"] != true || result["stats"]["total_files"] != files) std::abort();
        benchmark::DoNotOptimize(result);
      });
    };
    // Taking turns at going first keeps a warm or cold start from favouring one side.
    if (paging_first) {
      page();
      enumerate();
    } else {
      enumerate();
      page();
    }
    paging_first = !paging_first;
    ratios.push_back(enumerated.seconds / paged.seconds);
    enumerate_ms.push_back(enumerated.seconds * 1e3);
    paging_ms.push_back(paged.seconds * 1e3);
  }
  state.counters["ratio_median"] = median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["enumerate_ms"] = median(enumerate_ms);
  state.counters["paging_ms"] = median(paging_ms);
  state.counters["enumerate_peak_MB"] = enumerated.peak_mb;
  state.counters["paging_peak_MB"] = paged.peak_mb;
}

// The pattern work alone over the lists the paging returned: what the enumeration adds.
void BM_PatternWorkOnly(benchmark::State& state) {
  const auto files = static_cast<std::size_t>(state.range(0));
  const Json lists = page_everything(daemon_for(files));
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorvel::core::tallyman::_extract_file_patterns(lists[0]));
    benchmark::DoNotOptimize(quorvel::core::tallyman::_extract_component_patterns(lists[1]));
  }
}

BENCHMARK(BM_PatternWorkOnly)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumerateVersusPaging)->Arg(50'000)->Arg(100'000)->Iterations(11)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

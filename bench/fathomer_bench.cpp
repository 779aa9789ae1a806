// The scans' costs, each as a ratio against its baseline measured in the same iteration, so that
// a noisy shared machine moves both sides alike (run with --benchmark_repetitions for the spread):
// - peak heap of the discovery layer's paged file listing of 100,000 files against the daemon
//   client's own whole-list paging of the same pages;
// - category_patterns_scan on an index of 50,000 classes against the discovery layer's own
//   queries for the same scan (the in-process fake daemon answers from prepared bodies, so its
//   own work does not blur the ratio);
// - the data-file writer against the JSON library's dump of the same value plus one durable write.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "quorvel/core/fathomer/fathomer.hpp"
#include "quorvel/core/fathomer/frame.hpp"
#include "quorvel/core/linkwire/linkwire.hpp"
#include "quorvel/core/wayfinder/sondex_discovery.hpp"
#include "testing/fake_daemon/fake_daemon.hpp"

namespace {

std::atomic<long long> live_bytes{0};
std::atomic<long long> peak_bytes{0};
// Only the benchmark's own thread counts: the fake daemon stands in for another process.
thread_local bool t_counted = false;

// Each block carries a header that tells whether it was counted and how big it is, so a block
// freed on another thread than the one that made it is still accounted right.
constexpr std::size_t HEADER = 16;

void* counted_alloc(std::size_t size) {
  auto* block = static_cast<char*>(std::malloc(size + HEADER));
  if (block == nullptr) throw std::bad_alloc();
  const long long counted = t_counted ? static_cast<long long>(size) : 0;
  std::memcpy(block, &counted, sizeof counted);
  if (counted != 0) {
    const long long now = live_bytes += counted;
    long long peak = peak_bytes.load(std::memory_order_relaxed);
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
  }
  return block + HEADER;
}

void counted_free(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - HEADER;
  long long counted = 0;
  std::memcpy(&counted, block, sizeof counted);
  live_bytes -= counted;
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

namespace fs = std::filesystem;
using quorvel::Json;
using quorvel::core::wayfinder::SondexDiscovery;
using quorvel::testing::FakeDaemon;
using quorvel::testing::FixtureIndex;
using Clock = std::chrono::steady_clock;

fs::path make_temp_folder(const char* name) {
  std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// A fake daemon for a fresh project folder that answers each distinct request from a body
// prepared at its first asking: after one warm-up round it only reads and writes frames.
struct CachedDaemon {
  explicit CachedDaemon(FixtureIndex index) : folder(make_temp_folder("fathomer-bench")) {
    project = folder / "project";
    fs::create_directories(project);
    daemon = FakeDaemon::unix_socket(folder / "daemon.sock", FixtureIndex{});
    // The daemon copies its handler for each request: hold the index by pointer.
    auto shared_index = std::make_shared<const FixtureIndex>(std::move(index));
    daemon->set_handler([this, shared_index](const Json& request) -> std::optional<std::string> {
      const FixtureIndex& fixture = *shared_index;
      const std::string key = request["params"].dump();
      std::lock_guard lock(mutex);
      auto it = bodies.find(key);
      if (it == bodies.end()) {
        Json first = request;
        first["id"] = 0;
        const std::string body =
            quorvel::testing::tool_reply(first, quorvel::testing::fixture_answer(fixture, request)).dump();
        const std::size_t id_at = body.find("\"id\":0");
        if (id_at == std::string::npos) std::abort();
        it = bodies.emplace(key, std::make_pair(body.substr(0, id_at + 5), body.substr(id_at + 6))).first;
      }
      // The reply carries the request's id; everything else was prepared at the first asking.
      return it->second.first + request["id"].dump() + it->second.second;
    });
  }
  // The discovery records' client, talking to this daemon.
  quorvel::core::wayfinder::DaemonClientFactory clients() const {
    return quorvel::core::wayfinder::linkwire_client_at(daemon->address());
  }
  ~CachedDaemon() {
    daemon.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path folder;
  fs::path project;
  std::mutex mutex;
  std::map<std::string, std::pair<std::string, std::string>> bodies;  // before and after the id
  std::unique_ptr<FakeDaemon> daemon;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The level at the start of the last measured span.
long long g_before = 0;

// Peak heap above the level at the start of `work`, in MiB.
template <typename Work>
double peak_mib(Work&& work) {
  t_counted = true;
  const long long before = live_bytes.load();
  g_before = before;
  peak_bytes = before;
  work();
  t_counted = false;
  return static_cast<double>(peak_bytes.load() - before) / (1 << 20);
}

constexpr std::size_t LISTED_FILES = 100'000;
constexpr int LISTING_PAGE = 5'000;  // 20 pages: the discovery layer's most

void BM_PagedListingPeakHeap(benchmark::State& state) {
  static CachedDaemon daemon(FixtureIndex::with_files(LISTED_FILES));
  double client_mib = 0;
  double discovery_mib = 0;
  for (auto _ : state) {
    client_mib = peak_mib([&] {
      auto client = quorvel::core::linkwire::client_at(daemon.daemon->address(), daemon.project);
      const Json files = quorvel::core::linkwire::run_sync(client.list_files_all(Json{{"limit", LISTING_PAGE}}));
      if (files.size() != LISTED_FILES) state.SkipWithError("client: wrong number of files");
    });
    discovery_mib = peak_mib([&] {
      SondexDiscovery discovery(daemon.project, {.mode = "mcp", .daemon_client_factory = daemon.clients()});
      const Json result = discovery.list_files({.limit = LISTING_PAGE});
      state.counters["held_MiB"] = static_cast<double>(live_bytes.load() - g_before) / (1 << 20);
      if (result["data"]["files"].size() != LISTED_FILES) state.SkipWithError("discovery: wrong number of files");
    });
  }
  state.counters["client_MiB"] = client_mib;
  state.counters["discovery_MiB"] = discovery_mib;
  state.counters["ratio"] = discovery_mib / client_mib;
}
BENCHMARK(BM_PagedListingPeakHeap)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr std::size_t CLASSES = 50'000;

// 50,000 classes named like a real codebase: a prefix, a domain word and a suffix from a list of
// forty whose frequencies fall off, so that some suffixes are common and many are rare.
FixtureIndex class_index() {
  static const char* const PREFIXES[] = {"", "I", "Base", "Abstract", "Default", "Legacy", "Async", "Cached"};
  static const char* const WORDS[] = {"User",  "Order",   "Account", "Payment", "Invoice", "Customer", "Product",
                                      "Cart",  "Session", "Token",   "Report",  "Audit",   "Shipment", "Stock",
                                      "Price", "Tax",     "Email",   "Notice",  "Profile", "Address",  "Billing"};
  static const char* const SUFFIXES[] = {
      "Service",  "Controller", "Repository", "Dto",     "Helper",    "Factory",  "Manager", "Handler",
      "Entity",   "Model",      "Validator",  "Builder", "Exception", "Provider", "Mapper",  "Client",
      "Adapter",  "Config",     "Listener",   "Event",   "Command",   "Query",    "Result",  "Request",
      "Response", "Filter",     "Guard",      "Store",   "Cache",     "Job",      "Task",    "Worker",
      "Policy",   "Rule",       "Strategy",   "View",    "Page",      "Form",     "Widget",  "Util"};
  constexpr std::size_t suffix_count = sizeof SUFFIXES / sizeof *SUFFIXES;
  FixtureIndex index;
  Json symbols = Json::array();
  for (std::size_t i = 0; i < CLASSES; ++i) {
    // Suffix k is chosen about 1/(k+1) as often as the first.
    std::size_t k = 0;
    for (std::size_t r = (i * 7919) % 1000; k + 1 < suffix_count && r >= 1000 / (k + 2); ++k) r -= 1000 / (k + 2);
    const std::string name =
        std::string(PREFIXES[i % 8]) + WORDS[(i / 8) % 21] + "V" + std::to_string(i % 97) + SUFFIXES[k];
    const std::string package = "com.acme.pkg" + std::to_string(i / 500);
    symbols.push_back(Json{{"name", name},
                           {"fqn", package + "." + name + std::to_string(i)},
                           {"file", "src/pkg" + std::to_string(i / 500) + "/" + name + ".java"},
                           {"line", i % 400},
                           {"kind", "class"}});
  }
  Json files = Json::array();
  for (std::size_t i = 0; i < CLASSES / 5; ++i) {
    files.push_back(Json{{"path", "src/pkg" + std::to_string(i / 100) + "/F" + std::to_string(i) + ".java"},
                         {"language", "java"},
                         {"symbol_count", i % 9}});
  }
  index.status = Json{{"status", "ready"}, {"files_indexed", files.size()}, {"symbols_indexed", CLASSES}};
  index.lists["search_symbols"] = std::move(symbols);
  index.lists["list_files"] = std::move(files);
  index.answers["get_components"] = Json{{"components", Json::array({Json{{"name", "core"}}})}};
  index.answers["get_dependencies"] = Json{{"dependencies", Json::array()}};
  return index;
}

// The discovery layer's queries of one category_patterns_scan, in its order, with their answers
// dropped: the floor that the scan's own pattern and category work sits on.
void scan_queries_only(const CachedDaemon& daemon, const std::vector<std::string>& patterns) {
  SondexDiscovery discovery(daemon.project, {.mode = "mcp", .daemon_client_factory = daemon.clients()});
  benchmark::DoNotOptimize(discovery.check_availability());
  for (const char* kind : {"class", "interface", "type"}) {
    benchmark::DoNotOptimize(discovery.search_symbols("%", {.kind = kind, .limit = 500}));
  }
  benchmark::DoNotOptimize(discovery.list_files());
  for (const std::string& pattern : patterns) {
    benchmark::DoNotOptimize(discovery.search_symbols(pattern, {.kind = "class", .limit = 100}));
  }
  benchmark::DoNotOptimize(discovery.get_components());
  benchmark::DoNotOptimize(discovery.get_dependencies());
}

void BM_CategoryPatternsScanAgainstItsQueries(benchmark::State& state) {
  static CachedDaemon daemon(class_index());
  const fs::path data_dir = daemon.folder / "data";
  // One scan to learn its category map (and to prepare every answer of the fake daemon).
  quorvel::core::fathomer::category_patterns_scan(daemon.project, data_dir, "mcp", daemon.clients());
  const Json written = Json::parse(std::ifstream(data_dir / "category-patterns.json"));
  std::vector<std::string> patterns;
  for (const auto& category : quorvel::core::fathomer::CATEGORY_PATTERNS()) {
    patterns.insert(patterns.end(), category.patterns.begin(), category.patterns.end());
  }
  std::set<std::string> discovered;
  const Json& suffixes = written["pattern_discovery"]["suffixes"];
  for (std::size_t i = 0; i < suffixes.size() && i < 15; ++i) {
    std::string name = suffixes[i].get<std::string>();
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (discovered.insert(lower).second) patterns.push_back("%" + name);
  }

  double scan_s = 0;
  double queries_s = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    const Json summary =
        quorvel::core::fathomer::category_patterns_scan(daemon.project, data_dir, "mcp", daemon.clients());
    scan_s += seconds_since(start);
    if (!summary["success"].get<bool>()) state.SkipWithError("scan failed");

    start = Clock::now();
    scan_queries_only(daemon, patterns);
    queries_s += seconds_since(start);
  }
  state.counters["searches"] = static_cast<double>(patterns.size());
  state.counters["ratio"] = scan_s / queries_s;
}
BENCHMARK(BM_CategoryPatternsScanAgainstItsQueries)->Unit(benchmark::kMillisecond);

// A manifest-sized value: what sondex_scan writes for a large listing.
Json manifest_value(std::size_t files) {
  Json entries = Json::array();
  for (std::size_t i = 0; i < files; ++i) {
    entries.push_back(Json{{"path", "src/pkg" + std::to_string(i / 100) + "/caf\xc3\xa9" + std::to_string(i) + ".py"},
                           {"language", "python"},
                           {"symbol_count", i % 7}});
  }
  return Json{{"project_path", "/work/project"}, {"total_files", files}, {"files", std::move(entries)}};
}

void BM_WriteJsonAgainstDumpAndSync(benchmark::State& state) {
  static const fs::path folder = make_temp_folder("fathomer-write");
  const Json value = manifest_value(static_cast<std::size_t>(state.range(0)));
  double writer_s = 0;
  double baseline_s = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    const std::string text = value.dump(2, ' ', true);
    const int fd = ::open((folder / "baseline.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0) {
      state.SkipWithError("baseline write failed");
    }
    ::close(fd);
    baseline_s += seconds_since(start);

    start = Clock::now();
    quorvel::core::fathomer::_write_json(value, folder / "written.json");
    writer_s += seconds_since(start);
  }
  state.counters["ratio"] = writer_s / baseline_s;
}
BENCHMARK(BM_WriteJsonAgainstDumpAndSync)->Arg(100)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

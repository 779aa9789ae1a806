// Naming-pattern counting over 1,000,000 type names on one core. Each iteration counts the same
// names three ways, timed one after the other: the component pattern counter fed the names, the
// counting over a symbol list (the JSON records the enumerator holds), and a floor that only
// counts each whole name in a first-seen-order counter. Reported: names per second of each, and
// the ratio of the pattern counting to the floor, as a median with its minimum and maximum.
// Times are the thread's CPU time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <string>
#include <vector>

#include "quorvel/base/json.hpp"
#include "quorvel/core/naming/naming.hpp"

namespace {

using quorvel::Json;
using namespace quorvel::core::naming;

constexpr std::size_t NAMES = 1'000'000;

// Names of the shapes a code index holds: capitalised words, acronyms, interface prefixes,
// digits, lower-case first words, underscores, a few outside ASCII, and a number that keeps
// most of them distinct.
const std::vector<std::string>& names() {
  static const std::vector<std::string> list = [] {
    constexpr std::array<const char*, 10> prefixes = {"I",    "Base", "Abstract", "Default", "",
                                                      "HTTP", "get",  "Xml",      "My",      "Ünicode"};
    constexpr std::array<const char*, 8> stems = {"User",       "OrderLine", "Payment2", "AccountDTO",
                                                  "snake_case", "OAuth2",    "Report",   "X11Display"};
    constexpr std::array<const char*, 10> suffixes = {"Service", "Repository", "Controller", "Factory", "Handler",
                                                      "Impl",    "Manager",    "Dto",        "",        "Builder"};
    std::vector<std::string> out;
    out.reserve(NAMES);
    for (std::size_t i = 0; i < NAMES; ++i) {
      out.push_back(std::string(prefixes[i % prefixes.size()]) + stems[(i / 10) % stems.size()] +
                    (i % 3 == 0 ? std::to_string(i % 1000) : "") + suffixes[(i / 7) % suffixes.size()]);
    }
    return out;
  }();
  return list;
}

const Json& symbol_records() {
  static const Json records = [] {
    Json out = Json::array();
    for (std::size_t i = 0; i < names().size(); ++i) {
      out.push_back(Json{{"name", names()[i]}, {"fqn", "pkg.T" + std::to_string(i)}, {"kind", "class"}});
    }
    return out;
  }();
  return records;
}

// CPU seconds of this thread: the work runs on one core, and time the shared machine gives to
// other processes does not count against it.
double thread_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <class Work>
double seconds_of(Work&& work) {
  const double start = thread_cpu_seconds();
  work();
  return thread_cpu_seconds() - start;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_NamingPatternCount(benchmark::State& state) {
  const auto& list = names();
  const Json& records = symbol_records();
  std::vector<double> counter_rate, records_rate, floor_rate, ratio;
  for (auto _ : state) {
    const double counter_s = seconds_of([&] {
      ComponentPatternCounter counter(ENUMERATOR_LIMITS);
      for (const auto& name : list) counter.add(name);
      benchmark::DoNotOptimize(counter.summary());
    });
    const double records_s =
        seconds_of([&] { benchmark::DoNotOptimize(count_component_patterns(records, ENUMERATOR_LIMITS)); });
    const double floor_s = seconds_of([&] {
      OrderedCounter whole_names;
      for (const auto& name : list) whole_names.add(name);
      benchmark::DoNotOptimize(whole_names.most_common());
    });
    const auto n = static_cast<double>(list.size());
    counter_rate.push_back(n / counter_s);
    records_rate.push_back(n / records_s);
    floor_rate.push_back(n / floor_s);
    ratio.push_back(counter_s / floor_s);
  }
  state.counters["names_per_s_counter"] = median(counter_rate);
  state.counters["names_per_s_counter_min"] = *std::min_element(counter_rate.begin(), counter_rate.end());
  state.counters["names_per_s_counter_max"] = *std::max_element(counter_rate.begin(), counter_rate.end());
  state.counters["names_per_s_records"] = median(records_rate);
  state.counters["names_per_s_records_min"] = *std::min_element(records_rate.begin(), records_rate.end());
  state.counters["names_per_s_floor"] = median(floor_rate);
  state.counters["ratio_to_floor"] = median(ratio);
  state.counters["ratio_to_floor_min"] = *std::min_element(ratio.begin(), ratio.end());
  state.counters["ratio_to_floor_max"] = *std::max_element(ratio.begin(), ratio.end());
}

BENCHMARK(BM_NamingPatternCount)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

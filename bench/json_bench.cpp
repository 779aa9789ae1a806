// Large JSON parses before and after the fast strict parse, in one run:
//  - a 10 MB list of 100,000 file records: the JSON library's ordered parse (what every strict
//    parse was) against parse_json_strict;
//  - loading a state file holding that list (size guard, UTF-8 check, parse);
//  - decoding the reply bodies of 100,000 files in pages of 200 as the client does (body, then
//    the tool's text inside it), without the sockets;
//  - the daemon client's whole-list paging of 100,000 files in pages of 200 from the in-process
//    fake daemon, and a minimal python3 client (bench/python_paging.py: standard json module and
//    a socket) paging the same list from the same daemon.
// This file builds twice: json_bench, and json_bench_before, whose own parse_json_strict (the
// library's ordered parse, as it was) takes the place of the shared library's for every caller,
// the client and the state loader included. bench/json_bench.sh runs the two in turns and gives
// each figure as a ratio with its spread.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "bench/bench_folder.hpp"
#include "quorvel/base/errors.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/core/linkwire/linkwire.hpp"
#include "quorvel/core/linkwire/wire.hpp"
#include "quorvel/core/state/state_io.hpp"
#include "testing/fake_daemon/fake_daemon.hpp"

#ifdef BENCH_LIBRARY_PARSE
namespace quorvel {
// The strict parse as it was before simdjson; defined in the executable, so it is found first.
Json parse_json_strict(std::string_view text, std::string_view what, ParseRoute) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    std::string message = e.what();
    if (!what.empty()) message = std::string(what) + ": " + message;
    throw JsonSyntaxError(message);
  }
}
}  // namespace quorvel
#endif

namespace {

namespace fs = std::filesystem;
using quorvel::Json;
using namespace quorvel::core::linkwire;
using namespace quorvel::testing;

constexpr std::size_t FILES = 100'000;
constexpr std::int64_t PAGE = 200;

using bench::bench_folder;

// About 100 bytes a record, as the daemon lists files.
const std::string& file_list_text() {
  static const std::string text = [] {
    std::string out = R"({"files": [)";
    for (std::size_t i = 0; i < FILES; ++i) {
      if (i > 0) out += ", ";
      out += R"({"path": "src/main/pkg)" + std::to_string(i / 100) + "/module_" + std::to_string(i) +
             R"(.py", "language": "python", "size": )" + std::to_string(1000 + i * 7 % 90000) +
             R"(, "symbol_count": )" + std::to_string(i % 7) + "}";
    }
    out += R"(], "total_count": )" + std::to_string(FILES) + R"(, "has_more": false})";
    return out;
  }();
  return text;
}

void BM_ParseFileList_Library(benchmark::State& state) {
  const std::string& text = file_list_text();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_ParseFileList_Strict(benchmark::State& state) {
  const std::string& text = file_list_text();
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::parse_json_strict(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_LoadStateFile(benchmark::State& state) {
  const fs::path file = bench_folder() / "state.json";
  if (!fs::exists(file)) std::ofstream(file) << file_list_text();
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::core::state::load_state_json(file));
}

// The reply body of every page (offset -> body), built once.
const std::map<std::int64_t, std::string>& reply_bodies() {
  static const std::map<std::int64_t, std::string> bodies = [] {
    std::map<std::int64_t, std::string> out;
    const FixtureIndex index = FixtureIndex::with_files(FILES);
    const Json& files = index.lists.at("list_files");
    // The fixture's answer for each page, sliced directly: asking the fixture filters the whole
    // list once per page.
    for (std::size_t offset = 0; offset < FILES; offset += PAGE) {
      const std::size_t end = std::min(FILES, offset + static_cast<std::size_t>(PAGE));
      Json page = Json::array();
      for (std::size_t i = offset; i < end; ++i) page.push_back(files[i]);
      const Json answer{{"files", std::move(page)}, {"total_count", FILES}, {"has_more", end < FILES}};
      out[static_cast<std::int64_t>(offset)] = tool_reply(Json{{"id", 1}}, answer).dump();
    }
    return out;
  }();
  return bodies;
}

// The client's decoding of every page without the sockets: the reply body, then the tool's
// text inside it, as call_tool unwraps it.
void BM_DecodeReplies(benchmark::State& state) {
  const auto& bodies = reply_bodies();
  std::size_t items = 0;
  for (auto _ : state) {
    items = 0;
    for (const auto& [offset, body] : bodies) {
      const Json reply = quorvel::core::linkwire::parse_reply_body(body);
      const Json answer = quorvel::parse_json_strict(
          reply["result"]["content"][0]["text"].get_ref<const std::string&>(), "tool result text");
      items += answer["files"].size();
    }
  }
  if (items != FILES) state.SkipWithError("wrong number of files");
}

// The fake daemon answers from the prepared bodies, so that its own work stays out of the
// figures of both clients.
FakeDaemon& daemon() {
  static std::unique_ptr<FakeDaemon> instance = [] {
    auto made = FakeDaemon::unix_socket(bench_folder() / "d.sock", FixtureIndex{});
    const auto* bodies = &reply_bodies();
    made->set_handler([bodies](const Json& request) -> std::optional<std::string> {
      return bodies->at(request["params"]["arguments"]["offset"].get<std::int64_t>());
    });
    return made;
  }();
  return *instance;
}

void BM_ClientPaging(benchmark::State& state) {
  FakeDaemon& fake = daemon();
  std::size_t items = 0;
  for (auto _ : state) {
    MCPClient client = quorvel::core::linkwire::client_at(fake.address(), fs::path("/bench-repo"));
    const Json files = run_sync(client.list_files_all(Json{{"limit", PAGE}}));
    items = files.size();
    benchmark::DoNotOptimize(files);
  }
  if (items != FILES) state.SkipWithError("wrong number of files");
}

// The script times its own paging (its start-up stays out) and prints seconds and file count.
void BM_PythonPaging(benchmark::State& state) {
  FakeDaemon& fake = daemon();
  const std::string command = std::string("python3 '") + BENCH_SOURCE_DIR + "/python_paging.py' '" + fake.address() +
                              "' " + std::to_string(PAGE);
  for (auto _ : state) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
      state.SkipWithError("cannot run python3");
      return;
    }
    double seconds = 0;
    unsigned long count = 0;
    const int got = std::fscanf(pipe, "%lf %lu", &seconds, &count);
    const int status = ::pclose(pipe);
    if (got != 2 || status != 0 || count != FILES) {
      state.SkipWithError("python3 paging failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

BENCHMARK(BM_ParseFileList_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFileList_Strict)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStateFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeReplies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientPaging)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonPaging)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

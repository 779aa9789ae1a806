// Whole-list paging through the daemon client, with its reply limit and with the limit lifted,
// against the floor: the same prepared reply
// frames read from a local socket and parsed (frame, then content text) without the client.
// Peak heap is tracked by counting operator new/delete, to show that memory follows the size
// of the list and not the number of pages.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <thread>

#include "bench/heap_counter.hpp"
#include "quorvel/core/linkwire/linkwire.hpp"
#include "testing/fake_daemon/fake_daemon.hpp"

using bench::live_bytes;
using bench::peak_bytes;

namespace {

namespace fs = std::filesystem;
using quorvel::Json;
using namespace quorvel::core::linkwire;
using namespace quorvel::testing;

// Each page size used below (200, 1000, 5000) divides this evenly, so every page is full: 500, 100
// and 20 pages.
constexpr std::size_t ENTRIES = 100'000;

// The reply frames of every page for one page size, built once.
struct PreparedPages {
  std::map<std::int64_t, std::string> bodies;  // offset -> reply body
  std::vector<std::string> frames;             // in page order, header included
};

// Builds each page size once and keeps it in a static map. Returned references stay valid because
// map entries do not move when others are inserted. Since ENTRIES is non-zero, empty frames mean
// the entry is not built yet.
const PreparedPages& prepared(std::int64_t page_size) {
  static std::map<std::int64_t, PreparedPages> cache;
  auto& pages = cache[page_size];
  if (!pages.frames.empty()) return pages;
  const FixtureIndex index = FixtureIndex::with_files(ENTRIES);
  for (std::int64_t offset = 0; offset < static_cast<std::int64_t>(ENTRIES); offset += page_size) {
    // The request has the shape the client sends, so fixture_answer slices the page at this offset
    // with this limit.
    const Json request{{"id", 1},
                       {"params", {{"name", "list_files"}, {"arguments", {{"limit", page_size}, {"offset", offset}}}}}};
    std::string body = tool_reply(request, fixture_answer(index, request)).dump();
    // The frame is made before the body is moved into the map. The raw-socket run reads the
    // frames, and the daemon serves the bodies.
    pages.frames.push_back(make_frame(body));
    pages.bodies[offset] = std::move(body);
  }
  return pages;
}

struct Daemon {
  fs::path folder;
  std::unique_ptr<FakeDaemon> daemon;
};

// Each page size gets its own daemon and its own fresh temp folder, so the socket paths never
// collide. Without a folder nothing can run, hence the abort.
FakeDaemon& daemon_for(std::int64_t page_size) {
  static std::map<std::int64_t, Daemon> daemons;
  auto& entry = daemons[page_size];
  if (!entry.daemon) {
    std::string pattern = (fs::temp_directory_path() / "linkwire-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    entry.folder = pattern;
    entry.daemon = FakeDaemon::unix_socket(entry.folder / "d.sock", FixtureIndex{});
    const PreparedPages* pages = &prepared(page_size);
    // Answers only from the prepared bodies. An offset that is not on a page boundary makes at()
    // throw.
    entry.daemon->set_handler([pages](const Json& request) -> std::optional<std::string> {
      const auto offset = request["params"]["arguments"]["offset"].get<std::int64_t>();
      return pages->bodies.at(offset);
    });
  }
  return *entry.daemon;
}

void report_memory(benchmark::State& state, long long before, std::size_t items) {
  // Gives the growth above the live size at the start of the last timed iteration, in MiB. Pages
  // is a ceiling division: 100000 and 200 give 500.
  state.counters["peak_heap_MB"] = static_cast<double>(peak_bytes.load() - before) / (1 << 20);
  state.counters["items"] = static_cast<double>(items);
  state.counters["pages"] =
      static_cast<double>((static_cast<std::int64_t>(ENTRIES) + state.range(0) - 1) / state.range(0));
}

// range(1): 1 with the reply limit, 0 with it lifted (the code before the limit).
void BM_ClientWholeListPaging(benchmark::State& state) {
  const std::int64_t page_size = state.range(0);
  const bool limited = state.range(1) != 0;
  FakeDaemon& daemon = daemon_for(page_size);
  std::size_t items = 0;
  long long before = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The peak is reset to the current live size before every iteration, so it measures only this
    // iteration's growth. The timer is paused around the reset.
    before = live_bytes.load();
    peak_bytes = before;
    state.ResumeTiming();
    MCPClient client = quorvel::core::linkwire::client_at(daemon.address(), fs::path("/bench-repo"));
    // Raising the limit to the largest size_t means no reply is ever too large.
    if (!limited) client._transport.max_reply_bytes = std::numeric_limits<std::size_t>::max();
    const Json files = run_sync(client.list_files_all(Json{{"limit", page_size}}));
    items = files.size();
    benchmark::DoNotOptimize(files);
  }
  if (items != ENTRIES) state.SkipWithError("wrong number of entries");
  report_memory(state, before, items);
}

void BM_RawFramesFromSocket(benchmark::State& state) {
  const PreparedPages& pages = prepared(state.range(0));
  std::size_t items = 0;
  long long before = 0;
  for (auto _ : state) {
    state.PauseTiming();
    before = live_bytes.load();
    peak_bytes = before;
    state.ResumeTiming();
    int fds[2];
    // A separate writer thread is needed because once the socket buffer fills, send blocks until
    // this thread reads. MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE,
    // and the writer then stops.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    std::thread writer([&] {
      for (const auto& frame : pages.frames) {
        std::size_t done = 0;
        while (done < frame.size()) {
          const ssize_t n = ::send(fds[1], frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
          if (n <= 0) return;
          done += static_cast<std::size_t>(n);
        }
      }
    });
    const auto read_exact = [&](char* data, std::size_t size) {
      std::size_t done = 0;
      while (done < size) {
        const ssize_t n = ::read(fds[0], data + done, size - done);
        // An error, or end of stream before size bytes arrive, aborts the run.
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
      }
    };
    Json all = Json::array();
    for (std::size_t page = 0; page < pages.frames.size(); ++page) {
      char header[4];
      read_exact(header, 4);
      // The header is a 4-byte big-endian length: bytes 00 00 01 2C give 300.
      const std::uint32_t length = (static_cast<std::uint32_t>(static_cast<unsigned char>(header[0])) << 24) |
                                   (static_cast<std::uint32_t>(static_cast<unsigned char>(header[1])) << 16) |
                                   (static_cast<std::uint32_t>(static_cast<unsigned char>(header[2])) << 8) |
                                   static_cast<unsigned char>(header[3]);
      std::string body(length, '\0');
      read_exact(body.data(), length);
      const Json reply = Json::parse(body);
      Json answer = Json::parse(reply["result"]["content"][0]["text"].get_ref<const std::string&>());
      for (auto& item : answer["files"]) all.push_back(std::move(item));
    }
    // The threads are joined before the descriptors are closed, so the writer never sends on a
    // closed fd.
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    items = all.size();
    benchmark::DoNotOptimize(all);
  }
  if (items != ENTRIES) state.SkipWithError("wrong number of entries");
  report_memory(state, before, items);
}

// Runs six cases: each page size, with the limit and without it.
BENCHMARK(BM_ClientWholeListPaging)
    ->ArgsProduct({{200, 1000, 5000}, {0, 1}})
    ->ArgNames({"page", "limited"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFramesFromSocket)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Paged queries through the program and through the daemon: offsets, stop rules, the merged
// result, failed pages and the paged fallback.
#include <stdexcept>

#include "quorvel/base/log.hpp"
#include "testing/kit/keys_of.hpp"
#include "tests/quorvel/core/wayfinder/wayfinder_test_support.hpp"

namespace quorvel::core::wayfinder::testing {
namespace {

using PagingTest = WayfinderTest;

// Builds n strings from prefix and index, so items(3) gives ["f0", "f1", "f2"].
Json items(std::size_t n, const std::string& prefix = "f") {
  Json list = Json::array();
  for (std::size_t i = 0; i < n; ++i) list.push_back(prefix + std::to_string(i));
  return list;
}

enum class Mode { program, daemon };

// Holds the merged result and, in request order, the offset and limit that each page request
// carried.
struct Outcome {
  Json result;
  std::vector<long long> offsets;
  std::vector<long long> limits;
};

class PagedRun : public PagingTest {
 protected:
  // Serves `pages` in order, one per request, through the chosen access, and runs one paged query.
  Outcome run(Mode mode, const Json& pages, int limit, const Json& args = nullptr) {
    // Clears the previous run's state, because rows and modes reuse one fixture.
    fresh_round();
    Outcome out;
    if (mode == Mode::program) {
      Json steps = Json::array();
      // A page with "exit" is a scripted failure step carrying the exit code, stderr and stdout.
      // Any other page is wrapped as a normal answer.
      for (const Json& page : pages)
        steps.push_back(page.is_object() && page.contains("exit") ? page : Json{{"answer", page}});
      program_script(steps);
      fs::remove(tmp_ / "script.json.calls");
      SondexDiscovery d = record("cli");
      out.result = d._paginate_query("list-files", args, limit, "files");
      for (const auto& argv : program_calls()) {
        // argv[0..2] are the program, "query" and the tool, as the expected argv in
        // PageArgumentsLeaveTheCallersMapAlone shows. Flag and value pairs follow, and only the
        // --offset and --limit values are kept.
        for (std::size_t i = 3; i + 1 < argv.size(); i += 2) {
          if (argv[i] == "--offset") out.offsets.push_back(std::stoll(argv[i + 1]));
          if (argv[i] == "--limit") out.limits.push_back(std::stoll(argv[i + 1]));
        }
      }
    } else {
      // The lambda's by-value captures are const, so the count lives behind a shared_ptr that it
      // can still increment. Each request takes the next page, and pages.at throws if the query
      // asks for more pages than were scripted.
      auto served = std::make_shared<std::size_t>(0);
      daemon_->answer = [pages, served](const std::string&, const Json&) -> Json {
        const Json& page = pages.at((*served)++);
        // "throw_client" raises a DaemonClientError and "throw_other" a plain runtime_error, which
        // exercises both daemon failure paths.
        if (page.is_object() && page.contains("throw_client"))
          throw DaemonClientError(page["throw_client"].get<std::string>());
        if (page.is_object() && page.contains("throw_other"))
          throw std::runtime_error(page["throw_other"].get<std::string>());
        return page;
      };
      SondexDiscovery d = record("mcp");
      out.result = d._paginate_mcp_query("list_files", args, limit, "files");
      for (const DaemonCall& call : daemon_->calls) {
        // get<long long> throws if a request lacks offset or limit, so every daemon page request
        // must carry both.
        out.offsets.push_back(call.params["offset"].get<long long>());
        out.limits.push_back(call.params["limit"].get<long long>());
      }
    }
    return out;
  }
};

// always_full has 25 pages that all ask for more, with total_count rising 1..25. At limit 2 the
// query stops after twenty pages: offsets 0..38, 40 files fetched, and total_count 20 taken from
// the last page read.
TEST_F(PagedRun, OffsetsStopRulesAndMergedResult) {
  Json always_full = Json::array();
  for (int i = 1; i <= 25; ++i) always_full.push_back({{"files", items(2)}, {"total_count", i}, {"has_more", true}});
  struct Row {
    const char* name;
    Json pages;
    int limit;
    std::vector<long long> offsets;
    std::size_t fetched;
    Json total_count;
  };
  const Row rows[] = {
      {"one page", Json::array({{{"files", items(2)}, {"total_count", 7}, {"has_more", false}}}), 500, {0}, 2, 7},
      {"500, 500, 120",
       Json::array({{{"files", items(500)}, {"total_count", 1120}, {"has_more", true}},
                    {{"files", items(500)}, {"total_count", 1120}, {"has_more", true}},
                    {{"files", items(120)}, {"total_count", 1120}, {"has_more", false}}}),
       500,
       {0, 500, 1000},
       1120,
       1120},
      {"short page advances by what arrived",
       Json::array({{{"files", items(300)}, {"has_more", true}}, {{"files", items(1)}, {"has_more", false}}}),
       500,
       {0, 300},
       301,
       1},
      {"no has_more: one request",
       Json::array({{{"files", items(1)}, {"total_count", 99}}, {{"files", items(1)}, {"has_more", false}}}),
       500,
       {0},
       1,
       99},
      {"empty page with has_more stops",
       Json::array({{{"files", items(1)}, {"has_more", true}},
                    {{"files", Json::array()}, {"has_more", true}},
                    {{"files", items(1)}}}),
       500,
       {0, 1},
       1,
       0},
      {"page without the list stops", Json::array({{{"has_more", true}, {"total_count", 5}}}), 500, {0}, 0, 5},
      {"no total_count: the last page's size",
       Json::array({{{"files", items(500)}, {"has_more", true}}, {{"files", items(200)}, {"has_more", false}}}),
       500,
       {0, 500},
       700,
       200},
      {"always more: twenty pages",
       always_full,
       2,
       {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38},
       40,
       20},
      {"empty answer map", Json::array({Json::object()}), 500, {0}, 0, 0},
  };
  // Every row runs through both accesses, which must agree on offsets, merged data and counts. The
  // limit is sent unchanged in every request.
  for (Mode mode : {Mode::program, Mode::daemon}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (mode == Mode::program ? " (program)" : " (daemon)"));
      const Outcome out = run(mode, row.pages, row.limit);
      EXPECT_EQ(out.offsets, row.offsets);
      EXPECT_EQ(out.limits, std::vector<long long>(row.offsets.size(), row.limit));
      ASSERT_EQ(out.result.size(), 2u) << out.result.dump().substr(0, 300);
      EXPECT_EQ(out.result["success"], true);
      const Json& data = out.result["data"];
      // The merged data holds exactly these three keys. has_more and other page fields are not
      // carried over.
      EXPECT_EQ(::quorvel::testing::keys_of(data), (std::vector<std::string>{"files", "total_count", "fetched_count"}));
      EXPECT_EQ(data["files"].size(), row.fetched);
      EXPECT_EQ(data["fetched_count"], row.fetched);
      EXPECT_EQ(data["total_count"], row.total_count);
    }
  }
}

// The second page lacks has_more, so paging stops there. The pages are concatenated in order, so
// the overlapping "b" appears twice.
TEST_F(PagedRun, PagesAreMergedInOrderWithoutDroppingOverlaps) {
  const Json pages = Json::array({{{"files", {"a", "b"}}, {"has_more", true}}, {{"files", {"b", "c"}}}});
  for (Mode mode : {Mode::program, Mode::daemon}) {
    SCOPED_TRACE(mode == Mode::program ? "program" : "daemon");
    EXPECT_EQ(run(mode, pages, 2).result["data"]["files"], (Json{"a", "b", "b", "c"}));
  }
}

// After two good pages at limit 2 the third request, at offset 4, fails. The result is only that
// failure and the earlier pages are dropped. For the program, stderr loses its trailing newline to
// become the error, and stdout becomes "raw".
TEST_F(PagedRun, AFailedPageEndsTheQueryWithItsFailure) {
  const Json good = {{"files", items(2)}, {"has_more", true}};
  struct Row {
    const char* name;
    Mode mode;
    Json third_page;
    Json expected;
  };
  const Row rows[] = {
      {"program exits non-zero",
       Mode::program,
       {{"exit", 3}, {"stderr", "index busy\n"}, {"stdout", "half"}},
       {{"success", false}, {"error", "index busy"}, {"raw", "half"}}},
      {"daemon client error",
       Mode::daemon,
       {{"throw_client", "Tool error: index busy"}},
       {{"success", false}, {"error", "Tool error: index busy"}}},
      {"daemon other error",
       Mode::daemon,
       {{"throw_other", "Expecting value: line 1 column 1 (char 0)"}},
       {{"success", false}, {"error", "MCP call failed: Expecting value: line 1 column 1 (char 0)"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome out = run(row.mode, Json::array({good, good, row.third_page}), 2);
    EXPECT_EQ(out.result, row.expected);
    EXPECT_EQ(out.offsets, (std::vector<long long>{0, 2, 4}));
  }
}

// Either access fails the query with an "Invalid page response" message when a page is not an
// object or its list key is not an array.
TEST_F(PagedRun, AnAnswerThatCannotBePagedIsAFailure) {
  for (Mode mode : {Mode::program, Mode::daemon}) {
    SCOPED_TRACE(mode == Mode::program ? "program" : "daemon");
    EXPECT_EQ(run(mode, Json::array({Json::array({1, 2})}), 5).result,
              (Json{{"success", false}, {"error", "Invalid page response: expected a JSON object"}}));
    EXPECT_EQ(run(mode, Json::array({{{"files", "abc"}}}), 5).result,
              (Json{{"success", false}, {"error", "Invalid page response: 'files' is not a list"}}));
  }
}

// With caller arguments, offset is overwritten with 0 and limit with the query's limit in their
// existing positions, while query passes through. The caller's map is left unchanged. Without
// arguments the map is built as limit then offset, and the program receives each key as a --key
// value pair in map order.
TEST_F(PagedRun, PageArgumentsLeaveTheCallersMapAlone) {
  const Json pages = Json::array({{{"files", items(1)}}});
  const Json args = {{"offset", 50}, {"query", "%"}, {"limit", 3}};
  const Json before = args;
  run(Mode::daemon, pages, 10, args);
  ASSERT_EQ(daemon_->calls.size(), 1u);
  EXPECT_EQ(daemon_->calls[0].params.dump(), R"({"offset":0,"query":"%","limit":10})");
  EXPECT_EQ(args, before);

  run(Mode::daemon, pages, 10);
  EXPECT_EQ(daemon_->calls[0].params.dump(), R"({"limit":10,"offset":0})");

  run(Mode::program, pages, 10, args);
  EXPECT_EQ(program_calls().at(0), (std::vector<std::string>{"bramor-sondex", "query", "list-files", "--offset", "0",
                                                             "--query", "%", "--limit", "10"}));
}

// A connection failure on the first daemon page logs one warning, switches to cli and fetches the
// whole list again from offset 0. Five items at limit 2 take three program runs, 2, 2 and 1. The
// next paged query skips the daemon entirely.
TEST_F(PagingTest, PagedFallbackFetchesTheWholeListAgainThroughTheProgram) {
  program_index({{"lists", {{"list_files", items(5, "cli")}}}});
  daemon_->answer = [](const std::string&, const Json&) -> Json {
    throw DaemonClientError("Cannot connect to bramor-sondex daemon at /tmp/x.sock: [Errno 111] Connection refused");
  };
  log::LogCapture capture;
  SondexDiscovery d = record("mcp");
  const Json result = d._dispatch_paginated_query("list-files", "list_files", nullptr, 2, "files");
  EXPECT_EQ(result, (Json{{"success", true},
                          {"data", {{"files", items(5, "cli")}, {"total_count", 5}, {"fetched_count", 5}}}}));
  EXPECT_EQ(capture.messages(log::Level::warning, "quorvel.core.wayfinder").size(), 1u);
  EXPECT_EQ(d.effective_mode(), "cli");
  EXPECT_EQ(program_calls().size(), 3u);
  EXPECT_EQ(program_calls().at(0).back(), "0");

  d._dispatch_paginated_query("list-files", "list_files", nullptr, 2, "files");
  EXPECT_EQ(daemon_->calls.size(), 1u);
  EXPECT_EQ(capture.messages(log::Level::warning, "quorvel.core.wayfinder").size(), 1u);
}

// A daemon failure that is not a connection error is returned as it is. The record stays on mcp
// and the program never runs.
TEST_F(PagingTest, PagedDaemonFailureThatIsNotAConnectionFailureIsReturned) {
  daemon_->answer = [](const std::string&, const Json&) -> Json { throw DaemonClientError("Tool error: bad kind"); };
  SondexDiscovery d = record("mcp");
  EXPECT_EQ(d._dispatch_paginated_query("list-files", "list_files", nullptr, 2, "files"),
            (Json{{"success", false}, {"error", "Tool error: bad kind"}}));
  EXPECT_EQ(d.effective_mode(), "mcp");
  EXPECT_TRUE(program_calls().empty());
}

}  // namespace
}  // namespace quorvel::core::wayfinder::testing

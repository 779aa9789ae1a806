// The record with its real daemon client: with no daemon listening for a fresh project folder,
// the client's own connection failure drives the probe, the fallback and the availability
// report; with the fake daemon at the derived address, the probe, the paging on the wire and the
// daemon's failures.
#include "quorvel/base/log.hpp"
#include "quorvel/core/linkwire/linkwire.hpp"
#include "testing/fake_daemon/fake_daemon.hpp"
#include "tests/quorvel/core/wayfinder/wayfinder_test_support.hpp"

namespace quorvel::core::wayfinder::testing {
namespace {

using RealClientTest = WayfinderTest;

// Only the fixed start of the connection error is kept here. The socket path that follows is
// derived from the project folder, as FakeDaemonTest's SetUp shows, so tests match this prefix
// with starts_with rather than comparing whole strings.
constexpr const char* CANNOT_CONNECT_PREFIX = "Cannot connect to bramor-sondex daemon at /tmp/bramor-sondex-";

// In mcp mode with nothing listening, the real client's own "Cannot connect" failure counts as a
// connection error. The query is answered by the program, so the result carries "raw", the record
// switches to cli, and exactly one warning is logged that quotes the original error after the
// fallback text.
TEST_F(RealClientTest, NoDaemonFallsBackToTheProgram) {
  log::LogCapture capture;
  SondexDiscovery d(project_, {.mode = "mcp"});
  const Json result = d.get_components();
  EXPECT_EQ(result["success"], true);
  EXPECT_TRUE(result.contains("raw"));
  EXPECT_EQ(d.effective_mode(), "cli");
  const auto warnings = capture.messages(log::Level::warning, "quorvel.core.wayfinder");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(starts_with(warnings[0],
                          std::string("MCP daemon unavailable, falling back to CLI mode: ") + CANNOT_CONNECT_PREFIX))
      << warnings[0];
  // One program run means the fallback re-ran this single query once through the program.
  EXPECT_EQ(program_calls().size(), 1u);
}

// Auto mode probes before the first query. With no daemon the probe settles on cli and logs only
// the "resolved to" debug line, with no warning, and list_files is served by the program.
TEST_F(RealClientTest, AutoWithoutDaemonSettlesOnTheProgram) {
  log::LogCapture capture;
  SondexDiscovery d(project_, {.mode = "auto"});
  EXPECT_EQ(d.list_files()["data"]["fetched_count"], 8);
  EXPECT_EQ(d.effective_mode(), "cli");
  EXPECT_EQ(capture.messages(log::Level::debug, "quorvel.core.wayfinder"),
            std::vector<std::string>{"Auto mode resolved to: cli"});
}

// In mcp mode check_availability reports the connection failure as the error, with mode still
// "mcp", instead of falling back, so the program is never run.
TEST_F(RealClientTest, AvailabilityInMcpModeDoesNotTryTheProgram) {
  SondexDiscovery d(project_, {.mode = "mcp"});
  const Json report = d.check_availability();
  EXPECT_EQ(report["available"], false);
  EXPECT_EQ(report["mode"], "mcp");
  EXPECT_TRUE(starts_with(report["error"].get<std::string>(), CANNOT_CONNECT_PREFIX)) << report;
  EXPECT_TRUE(program_calls().empty());
}

// Starts a fake daemon on the exact unix socket path the real client computes for project_, so any
// record built for that folder in mcp or auto mode connects to it.
class FakeDaemonTest : public WayfinderTest {
 protected:
  void SetUp() override {
    WayfinderTest::SetUp();
    // A temporary MCPClient is built only to read its _socket_path, which keeps the fake and the
    // record on the same derived address.
    daemon = quorvel::testing::FakeDaemon::unix_socket(linkwire::MCPClient(project_)._socket_path);
  }
  void TearDown() override {
    // The daemon is stopped before the base fixture's teardown, the reverse of the order used in
    // SetUp.
    daemon.reset();
    WayfinderTest::TearDown();
  }
  std::vector<std::string> tools_asked() const {
    std::vector<std::string> tools;
    // Each recorded JSON-RPC request names its tool under params.name. The names are collected in
    // arrival order.
    for (const Json& request : daemon->requests()) tools.push_back(request["params"]["name"].get<std::string>());
    return tools;
  }
  std::unique_ptr<quorvel::testing::FakeDaemon> daemon;
};

// Auto mode sends index_status as its probe once. Both get_components calls then go to the daemon,
// three requests in all, so the second query neither probes again nor touches the program.
TEST_F(FakeDaemonTest, AutoFindsTheDaemonOnce) {
  log::LogCapture capture;
  SondexDiscovery d(project_, {.mode = "auto"});
  EXPECT_EQ(d.get_components()["data"]["components"].size(), 3u);
  d.get_components();
  EXPECT_EQ(d.effective_mode(), "mcp");
  EXPECT_EQ(tools_asked(), (std::vector<std::string>{"index_status", "get_components", "get_components"}));
  EXPECT_EQ(capture.messages(log::Level::debug, "quorvel.core.wayfinder"),
            std::vector<std::string>{"Auto mode resolved to: mcp"});
  EXPECT_TRUE(program_calls().empty());
}

// With limit 3 the eight files arrive as pages of 3, 3 and 2 at offsets 0, 3 and 6. A cli record
// given the same limit must produce an identical merged result, and its three runs are the only
// program calls in the test.
TEST_F(FakeDaemonTest, PagesOnTheWire) {
  SondexDiscovery d(project_, {.mode = "mcp"});
  const Json result = d.list_files({.limit = 3});
  std::vector<Json> offsets;
  for (const Json& request : daemon->requests()) offsets.push_back(request["params"]["arguments"]["offset"]);
  EXPECT_EQ(offsets, (std::vector<Json>{0, 3, 6}));
  EXPECT_EQ(result["data"]["fetched_count"], 8);
  EXPECT_EQ(result["data"]["total_count"], 8);
  SondexDiscovery cli = record("cli");
  EXPECT_EQ(cli.list_files({.limit = 3}), result);
  EXPECT_EQ(program_calls().size(), 3u);
}

// Each row queues one reply for the single get_components request. A tool error containing
// "TIMEOUT" counts as a connection error and falls back to the program. Every other failure comes
// back as a failure map while the record stays on mcp.
TEST_F(FakeDaemonTest, DaemonFailures) {
  using quorvel::testing::Fault;
  using quorvel::testing::Reply;
  struct Row {
    const char* name;
    Reply reply;
    std::string error_prefix;  // empty: the query fell back to the program
  };
  const Row rows[] = {
      {"tool error naming a timeout", Reply::tool_error("Indexing TIMEOUT"), ""},
      {"tool error", Reply::tool_error("no such symbol"), "Tool error: no such symbol"},
      {"rpc error", Reply::rpc_error(Json{{"code", -32601}}), "MCP error: "},
      {"text that is not JSON",
       Reply::raw(
           Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"content", {{{"type", "text"}, {"text", "not json"}}}}}}}),
       "MCP call failed: "},
      {"body that is not JSON", Reply::with_fault(Fault::invalid_json), "MCP call failed: "},
      {"reply cut short", Reply::with_fault(Fault::cut_frame), "MCP call failed: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh_round();
    log::LogCapture capture;
    // The reply is queued before the record exists. mcp mode sends no probe, so this reply answers
    // the get_components request itself.
    daemon->push(row.reply);
    SondexDiscovery d(project_, {.mode = "mcp"});
    const Json result = d.get_components();
    if (row.error_prefix.empty()) {
      EXPECT_EQ(result["success"], true);
      EXPECT_TRUE(result.contains("raw"));
      EXPECT_EQ(d.effective_mode(), "cli");
      EXPECT_EQ(capture.messages(log::Level::warning, "quorvel.core.wayfinder").size(), 1u);
    } else {
      // A failure carries only "success" and "error", with no "raw", because the program never
      // ran.
      ASSERT_EQ(result.size(), 2u) << result;
      EXPECT_EQ(result["success"], false);
      EXPECT_TRUE(starts_with(result["error"].get<std::string>(), row.error_prefix)) << result;
      EXPECT_EQ(d.effective_mode(), "mcp");
      EXPECT_TRUE(program_calls().empty());
    }
  }
}

// An argument that is not UTF-8 cannot be sent; the library's error reaches the answer without
// its bracketed prefix.
TEST_F(FakeDaemonTest, AnArgumentThatCannotBeSentFailsTheQueryInPlainWords) {
  // The trailing 0xC3 begins a two-byte UTF-8 sequence that never completes, so the argument
  // cannot be serialized. The query fails with the library's message after "MCP call failed: ".
  SondexDiscovery d(project_, {.mode = "mcp"});
  EXPECT_EQ(d.get_file_symbols("src/\xc3"),
            (Json{{"success", false}, {"error", "MCP call failed: incomplete UTF-8 string; last byte: 0xC3"}}));
}

// Two pages ask for more and the third request gets a tool error. With limit 1 the query returns
// only that failure: "a" and "b" are discarded, and three requests show there was no retry.
TEST_F(FakeDaemonTest, AFailedPageOnTheWireDropsTheEarlierPages) {
  using quorvel::testing::Reply;
  daemon->push(Reply::answer(Json{{"files", {"a"}}, {"has_more", true}}));
  daemon->push(Reply::answer(Json{{"files", {"b"}}, {"has_more", true}}));
  daemon->push(Reply::tool_error("index busy"));
  SondexDiscovery d(project_, {.mode = "mcp"});
  EXPECT_EQ(d.list_files({.limit = 1}), (Json{{"success", false}, {"error", "Tool error: index busy"}}));
  EXPECT_EQ(daemon->requests().size(), 3u);
}

}  // namespace
}  // namespace quorvel::core::wayfinder::testing

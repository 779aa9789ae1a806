// The record, its modes, the one-time probe, the daemon query and the fallback to the program.
#include <stdexcept>

#include "quorvel/base/log.hpp"
#include "tests/quorvel/core/wayfinder/wayfinder_test_support.hpp"

namespace quorvel::core::wayfinder::testing {
namespace {

// Every wayfinder log line checked in this file is filtered by this logger name.
constexpr const char* LOGGER = "quorvel.core.wayfinder";
// CANNOT_CONNECT is classed as a connection error and TIMED_OUT is not, as ConnectionTest checks.
// Tests use the first to force the fallback and the second for an error that is returned.
const std::string CANNOT_CONNECT =
    "Cannot connect to bramor-sondex daemon at /tmp/bramor-sondex-u-0123456789abcdef.sock: "
    "[Errno 2] No such file or directory";
const std::string TIMED_OUT = "Connection to bramor-sondex daemon timed out at /tmp/bramor-sondex-u-0123.sock";

using ModesTest = WayfinderTest;

// A default record uses the current directory, a timeout of 60 and cli mode, and creates no
// client. A relative path is stored exactly as given, not made absolute.
TEST_F(ModesTest, DefaultRecord) {
  SondexDiscovery d;
  EXPECT_EQ(d.project_path, fs::current_path());
  EXPECT_EQ(d.timeout, 60);
  EXPECT_EQ(d.mode, "cli");
  EXPECT_EQ(d.effective_mode(), "cli");
  EXPECT_FALSE(d.has_daemon_client());
  EXPECT_EQ(d.to_string(),
            "SondexDiscovery(project_path='" + fs::current_path().string() + "', timeout=60, mode='cli')");

  SondexDiscovery relative(fs::path("repo/sub"));
  EXPECT_EQ(relative.project_path, fs::path("repo/sub"));
}

// Mode names are matched by case, so "MCP" is invalid. The record warns, settles on cli for good,
// answers through the program and never creates a daemon client.
TEST_F(ModesTest, UnknownModeWarnsAndBecomesCli) {
  log::LogCapture capture;
  SondexDiscovery d = record("MCP");
  EXPECT_EQ(capture.messages(log::Level::warning, LOGGER),
            std::vector<std::string>{"Invalid sondex_mode 'MCP', defaulting to 'cli'"});
  EXPECT_EQ(d.mode, "cli");
  EXPECT_EQ(d.effective_mode(), "cli");
  EXPECT_TRUE(d.get_components()["success"]);
  EXPECT_EQ(program_calls().size(), 1u);
  EXPECT_TRUE(daemon_->created_for.empty());
}

// An mcp record creates its client only when the first query arrives and reuses it for the second,
// so created_for has one entry. It never probes, sends an empty object when there are no
// arguments, and wraps the answer under "data" with no "raw".
TEST_F(ModesTest, McpModeCreatesItsClientAtTheFirstQueryWithoutProbing) {
  daemon_->answer = [](const std::string&, const Json&) { return Json{{"components", Json::array()}}; };
  SondexDiscovery d = record("mcp");
  EXPECT_EQ(d.effective_mode(), "mcp");
  EXPECT_FALSE(d.has_daemon_client());
  EXPECT_EQ(d.get_components(), (Json{{"success", true}, {"data", {{"components", Json::array()}}}}));
  d.get_components();
  EXPECT_EQ(daemon_->created_for, std::vector<fs::path>{project_});
  EXPECT_EQ(daemon_->probes, 0);
  ASSERT_EQ(daemon_->calls.size(), 2u);
  EXPECT_EQ(daemon_->calls[0].tool, "get_components");
  EXPECT_EQ(daemon_->calls[0].params, Json::object());
  EXPECT_TRUE(program_calls().empty());
}

// Before the first query effective_mode reports "auto". After two queries probes is still 1, so
// the mode settled by the first query is kept. Whichever access wins serves both queries: two
// daemon calls or two program runs.
TEST_F(ModesTest, AutoProbesOnceAndSettles) {
  struct Row {
    const char* name;
    std::function<bool()> running;
    std::string settled;
    std::vector<std::string> debug_lines;
    std::size_t daemon_calls;
    std::size_t program_calls;
  };
  const Row rows[] = {
      {"daemon running", [] { return true; }, "mcp", {"Auto mode resolved to: mcp"}, 2, 0},
      {"no daemon", [] { return false; }, "cli", {"Auto mode resolved to: cli"}, 0, 2},
      {"probe fails", []() -> bool { throw std::runtime_error("Expecting value"); }, "cli", {}, 0, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh_round();
    daemon_->running = row.running;
    log::LogCapture capture;
    SondexDiscovery d = record("auto");
    EXPECT_EQ(d.effective_mode(), "auto");
    EXPECT_TRUE(d.get_components()["success"]);
    EXPECT_TRUE(d.get_components()["success"]);
    EXPECT_EQ(d.effective_mode(), row.settled);
    EXPECT_EQ(daemon_->probes, 1);
    EXPECT_EQ(capture.messages(log::Level::debug, LOGGER), row.debug_lines);
    EXPECT_EQ(daemon_->calls.size(), row.daemon_calls);
    EXPECT_EQ(program_calls().size(), row.program_calls);
  }
}

// When the client factory throws while auto mode decides, _should_use_mcp catches it and the
// record settles on cli instead of passing the exception on.
TEST_F(ModesTest, AutoFallsToCliWhenTheClientCannotBeCreated) {
  SondexDiscovery d(project_,
                    {.mode = "auto", .daemon_client_factory = [](const fs::path&) -> std::unique_ptr<DaemonClient> {
                       throw std::runtime_error("no client");
                     }});
  EXPECT_FALSE(d._should_use_mcp());
  EXPECT_EQ(d.effective_mode(), "cli");
}

// The static check ignores case and finds its phrases anywhere in the text, as in "xconnect
// failedx". A bare "socket", a "timed out" connection message and an empty string do not match,
// while a tool error naming "TIMEOUT" does.
TEST_F(ModesTest, ConnectionTest) {
  struct Row {
    std::string text;
    bool expected;
  };
  const Row rows[] = {
      {CANNOT_CONNECT, true},
      {TIMED_OUT, false},
      {"Unix sockets not supported on this platform. Expected TCP connection for Windows.", false},
      {"Tool error: Indexing TIMEOUT", true},
      {"Tool error: Unknown error", false},
      {"", false},
      {"[Errno 111] Connection Refused", true},
      {"Daemon Not Running", true},
      {"xconnect failedx", true},
      {"Socket Error", true},
      {"connection error", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(SondexDiscovery::_is_connection_error(row.text), row.expected);
  }
}

// A connection failure moves the record to cli for good. The first query is re-run through the
// program, so it has "raw", and the second goes straight to the program: one daemon call, two
// program runs and only one warning.
TEST_F(ModesTest, ConnectionFailureFallsBackToTheProgramForGood) {
  daemon_->answer = [](const std::string&, const Json&) -> Json { throw DaemonClientError(CANNOT_CONNECT); };
  log::LogCapture capture;
  SondexDiscovery d = record("mcp");
  const Json first = d.get_file_imports("src/app/main.cpp");
  EXPECT_TRUE(first["success"]);
  EXPECT_EQ(first["data"]["external"], Json::array({"org.springframework.web"}));
  EXPECT_TRUE(first.contains("raw"));
  EXPECT_EQ(d.effective_mode(), "cli");
  EXPECT_EQ(capture.messages(log::Level::warning, LOGGER),
            std::vector<std::string>{"MCP daemon unavailable, falling back to CLI mode: " + CANNOT_CONNECT});

  d.get_file_imports("src/app/main.cpp");
  EXPECT_EQ(daemon_->calls.size(), 1u);
  EXPECT_EQ(program_calls().size(), 2u);
  EXPECT_EQ(capture.messages(log::Level::warning, LOGGER).size(), 1u);
  EXPECT_TRUE(d.has_daemon_client());  // a fallback does not drop the client
}

// Failures that are not connection errors are returned as they are. DaemonClientError text passes
// through unchanged, while other exceptions get the "MCP call failed: " prefix. There is no
// warning and no fallback, and each query tries the daemon again, so two calls are made.
TEST_F(ModesTest, OtherDaemonFailuresAreReturnedAndTheRecordStaysOnTheDaemon) {
  struct Row {
    const char* name;
    std::function<Json(const std::string&, const Json&)> answer;
    Json expected;
  };
  const Row rows[] = {
      {"timed out", [](const std::string&, const Json&) -> Json { throw DaemonClientError(TIMED_OUT); },
       Json{{"success", false}, {"error", TIMED_OUT}}},
      {"tool error",
       [](const std::string&, const Json&) -> Json { throw DaemonClientError("Tool error: Unknown error"); },
       Json{{"success", false}, {"error", "Tool error: Unknown error"}}},
      {"not a client error",
       [](const std::string&, const Json&) -> Json { throw std::runtime_error("Expecting value: line 1"); },
       Json{{"success", false}, {"error", "MCP call failed: Expecting value: line 1"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh_round();
    daemon_->answer = row.answer;
    log::LogCapture capture;
    SondexDiscovery d = record("mcp");
    EXPECT_EQ(d.get_components(), row.expected);
    EXPECT_EQ(d.get_components(), row.expected);
    EXPECT_EQ(d.effective_mode(), "mcp");
    EXPECT_EQ(daemon_->calls.size(), 2u);
    EXPECT_TRUE(program_calls().empty());
    EXPECT_TRUE(capture.messages(log::Level::warning, LOGGER).empty());
  }
}

// No arguments and an empty object both go out as {}, and a non-empty map is sent unchanged.
TEST_F(ModesTest, DaemonQuerySendsAnEmptyMapForAbsentOrEmptyArguments) {
  SondexDiscovery d = record("mcp");
  d._run_mcp_query("index_status");
  d._run_mcp_query("index_status", Json::object());
  d._run_mcp_query("get_file_imports", Json{{"path", "a.py"}});
  ASSERT_EQ(daemon_->calls.size(), 3u);
  EXPECT_EQ(daemon_->calls[0].params, Json::object());
  EXPECT_EQ(daemon_->calls[1].params, Json::object());
  EXPECT_EQ(daemon_->calls[2].params, (Json{{"path", "a.py"}}));
}

// In cli mode both dispatchers pass only the program tool name, argv[2], to the program. The
// daemon tool name is ignored and no client is created.
TEST_F(ModesTest, CliRecordUsesOnlyTheProgramToolName) {
  SondexDiscovery d = record("cli");
  d._dispatch_query("get-components", "not_used");
  d._dispatch_paginated_query("list-files", "not_used", nullptr, 10, "files");
  const auto calls = program_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0][2], "get-components");
  EXPECT_EQ(calls[1][2], "list-files");
  EXPECT_TRUE(daemon_->created_for.empty());
}

// Changing project_path after the first query does not rebuild the client, which stays bound to
// the folder it was created for.
TEST_F(ModesTest, ClientKeepsTheFolderItWasCreatedFor) {
  SondexDiscovery d = record("mcp");
  d.get_components();
  d.project_path = tmp_;
  d.get_components();
  EXPECT_EQ(daemon_->created_for, std::vector<fs::path>{project_});
}

}  // namespace
}  // namespace quorvel::core::wayfinder::testing

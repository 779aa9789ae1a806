// The record with its real daemon client: no daemon listens for a fresh project folder, so the
// client's own connection failure drives the probe, the fallback and the availability report.
#include "quorvel/base/log.hpp"
#include "tests/quorvel/core/wayfinder/wayfinder_test_support.hpp"

namespace quorvel::core::wayfinder::testing {
namespace {

using RealClientTest = WayfinderTest;

constexpr const char* CANNOT_CONNECT_PREFIX = "Cannot connect to bramor-sondex daemon at /tmp/bramor-sondex-";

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
  EXPECT_EQ(program_calls().size(), 1u);
}

TEST_F(RealClientTest, AutoWithoutDaemonSettlesOnTheProgram) {
  log::LogCapture capture;
  SondexDiscovery d(project_, {.mode = "auto"});
  EXPECT_EQ(d.list_files()["data"]["fetched_count"], 8);
  EXPECT_EQ(d.effective_mode(), "cli");
  EXPECT_EQ(capture.messages(log::Level::debug, "quorvel.core.wayfinder"),
            std::vector<std::string>{"Auto mode resolved to: cli"});
}

TEST_F(RealClientTest, AvailabilityInMcpModeDoesNotTryTheProgram) {
  SondexDiscovery d(project_, {.mode = "mcp"});
  const Json report = d.check_availability();
  EXPECT_EQ(report["available"], false);
  EXPECT_EQ(report["mode"], "mcp");
  EXPECT_TRUE(starts_with(report["error"].get<std::string>(), CANNOT_CONNECT_PREFIX)) << report;
  EXPECT_TRUE(program_calls().empty());
}

}  // namespace
}  // namespace quorvel::core::wayfinder::testing

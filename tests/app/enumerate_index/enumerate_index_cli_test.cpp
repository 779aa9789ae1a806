// The enumerate-index command on the built executable, against a fake daemon in this process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "quorvel/base/json.hpp"
#include "quorvel/base/process.hpp"
#include "quorvel/core/linkwire/linkwire.hpp"
#include "testing/fake_daemon/fake_daemon.hpp"
#include "testing/fake_daemon/generated_index.hpp"
#include "testing/kit/run_tool.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::Json;

class EnumerateIndexCli : public ::testing::Test {
 protected:
  // Prepends the command name and runs the built tool with the temporary repository as its working
  // folder.
  quorvel::process::Result run(std::vector<std::string> args) {
    args.insert(args.begin(), "enumerate-index");
    return quorvel::testing::run_tool(std::move(args), repo_.path());
  }
  // The tool derives the daemon's address from the repository, as the client does here.
  std::unique_ptr<quorvel::testing::FakeDaemon> start_daemon() {
    const std::string address = quorvel::core::linkwire::MCPClient(repo_.path())._socket_path;
    // generated_index(300, 120) gives the counts that the test later reads back as total_files 300
    // and symbols_searched 120.
    return quorvel::testing::FakeDaemon::unix_socket(address, quorvel::testing::generated_index(300, 120));
  }
  quorvel::testing::TempDir repo_;
};

TEST_F(EnumerateIndexCli, PrintsTheResultMapAndProgressOnRequest) {
  const auto daemon = start_daemon();
  // Without --verbose, stderr must stay empty. stdout must be pretty-printed with "success" as the
  // first key.
  const auto quiet = run({"--repo-root=" + repo_.path().string()});
  ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out.substr(0, 22), "{\n  \"success\": true,\n ");  // indent 2
  const Json result = Json::parse(quiet.out);
  EXPECT_EQ(result["stats"]["total_files"], 300);
  EXPECT_EQ(result["stats"]["symbols_searched"], 120);

  // The repository root is passed as a separate word here. --verbose adds INFO log lines to stderr
  // but no DEBUG lines.
  const auto verbose = run({"--repo-root", repo_.path().string(), "--verbose"});
  ASSERT_EQ(verbose.exit_code, 0);
  EXPECT_NE(verbose.err.find("INFO:quorvel.core.tallyman:Enumerated 300 files\n"), std::string::npos) << verbose.err;
  EXPECT_EQ(verbose.err.find("DEBUG"), std::string::npos);
}

TEST_F(EnumerateIndexCli, NoDaemonExitsOneWithTheErrorOnBothStreams) {
  // No daemon is started, so the connection fails. The JSON result on stdout still reports failure
  // alongside the stderr message.
  const auto result = run({"--repo-root=" + repo_.path().string()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(Json::parse(result.out)["success"], false);
  EXPECT_EQ(result.err, "Error: bramor-sondex daemon not running. Start with: bramor-sondex daemon start\n");
}

TEST_F(EnumerateIndexCli, MissingRepoRootIsAUsageError) {
  // A repository root that does not exist exits with 2, and the message must name the missing
  // path.
  const auto result = run({"--repo-root=" + (repo_.path() / "nope").string()});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("nope"), std::string::npos) << result.err;
}

}  // namespace

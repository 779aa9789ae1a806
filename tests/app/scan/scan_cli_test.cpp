// `vuzadureda scan NAME` end to end: the built executable in a temporary git repository, against
// the fake code-index program on PATH and the fake daemon at the repository's address.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/process.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/linkwire/linkwire.hpp"
#include "testing/fake_daemon/fake_daemon.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::Json;
using quorvel::process::Result;
using quorvel::testing::ScopedEnv;

class ScanCli : public ::testing::Test {
 protected:
  Result run(std::vector<std::string> args) {
    const char* dir = std::getenv("VUZ_BIN_DIR");
    args.insert(args.begin(), (fs::path(dir != nullptr ? dir : "build/bin") / "vuzadureda").string());
    args.insert(args.begin() + 1, "scan");
    return quorvel::process::run(args, {.cwd = repo.path(), .timeout = std::chrono::seconds(60)});
  }

  quorvel::testing::TempRepo repo;
  ScopedEnv path{"PATH", std::string(FAKE_SONDEX_DIR) + ":/usr/bin:/bin"};
  ScopedEnv index{"FAKE_SONDEX_INDEX", std::nullopt};
  ScopedEnv behaviour{"FAKE_SONDEX_BEHAVIOUR", std::nullopt};
  ScopedEnv script{"FAKE_SONDEX_SCRIPT", std::nullopt};
  ScopedEnv log{"FAKE_SONDEX_ARGV_LOG", std::nullopt};
};

TEST_F(ScanCli, PrintsTheSummaryAndWritesTheFiles) {
  const Result r = run({"sondex", "--data-dir=./out/"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Json summary = quorvel::parse_json_strict(r.out);
  EXPECT_EQ(r.out, quorvel::dump_json(summary) + "\n");
  EXPECT_EQ(summary["outputs"],
            Json::array({"out/sondex-status.json", "out/file-manifest.json", "out/tech-stack.json"}));
  EXPECT_EQ(quorvel::parse_json_strict(quorvel::read_file(repo / "out" / "file-manifest.json"))["project_path"],
            fs::canonical(repo.path()).string());
  EXPECT_EQ(r.err, "");
}

TEST_F(ScanCli, AnIndexThatIsNotReadyExitsOneAndWritesNothing) {
  repo.write("index.json", R"({"status": {"status": "indexing", "files_indexed": 2}})");
  ScopedEnv not_ready("FAKE_SONDEX_INDEX", (repo / "index.json").string());
  const Result r = run({"category", "--data-dir=out", "--path=."});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(quorvel::parse_json_strict(r.out),
            (Json{{"success", false}, {"error", "bramor-sondex not available or index not ready"}}));
  EXPECT_FALSE(fs::exists(repo / "out"));
}

TEST_F(ScanCli, ErrorsAndUsage) {
  repo.write("taken", "a file");
  Result r = run({"category-patterns", "--data-dir=taken/data"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("taken"), std::string::npos) << r.err;

  struct Row {
    const char* name;
    std::vector<std::string> args;
  };
  const Row rows[] = {
      {"unknown scan", {"no-such-scan", "--data-dir=out"}},
      {"no data folder", {"sondex"}},
      {"unknown mode", {"sondex", "--data-dir=out", "--mode=MCP"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    r = run(row.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_FALSE(fs::exists(repo / "out"));
  }
}

TEST_F(ScanCli, DaemonMode) {
  const auto daemon =
      quorvel::testing::FakeDaemon::unix_socket(quorvel::core::linkwire::MCPClient(repo.path())._socket_path);
  ScopedEnv no_program("PATH", "/usr/bin:/bin");
  const Result r = run({"sondex", "--data-dir=out", "--mode=mcp"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(quorvel::parse_json_strict(r.out)["mode"], "mcp");
  EXPECT_GE(daemon->requests().size(), 4u);
}

}  // namespace

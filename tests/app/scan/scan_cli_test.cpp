// `vuzadureda scan NAME` end to end: the built executable in a temporary git repository, against
// the fake code-index program on PATH and the fake daemon at the repository's address. Each scan
// writes its file and prints its summary; the deep dive's reliability is six processes merging
// into one data file at once, in ten rounds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/process.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/linkwire/linkwire.hpp"
#include "testing/fake_daemon/fake_daemon.hpp"
#include "testing/kit/keys_of.hpp"
#include "testing/kit/run_tool.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::Json;
using quorvel::process::Result;
using quorvel::testing::keys_of;
using quorvel::testing::ScopedEnv;

// Each test runs in its own git repository, with the fake code-index program first on PATH. The
// four FAKE_SONDEX_* variables are unset, so values from the outer environment cannot steer the
// fake, and tests set only what they need. ScopedEnv members put the old values back when the
// fixture is destroyed.
class ScanCli : public ::testing::Test {
 protected:
  // Runs "scan" in the repository's root, with a 60-second default timeout.
  Result run(std::vector<std::string> args, std::chrono::seconds timeout = std::chrono::seconds(60)) const {
    args.insert(args.begin(), "scan");
    return quorvel::testing::run_tool(std::move(args), repo.path(), timeout);
  }
  // A scan of the repository into `data`, both named by absolute paths.
  Result scan_into_data(std::vector<std::string> args) const {
    // Both paths are absolute, so the summary's "output" can be compared with data / file as it
    // stands; the 120-second limit leaves room for several scans running at once.
    args.push_back("--path=" + repo.path().string());
    args.push_back("--data-dir=" + data.string());
    return run(std::move(args), std::chrono::seconds(120));
  }
  // The tool derives the daemon's address from the repository, as the client does here.
  std::unique_ptr<quorvel::testing::FakeDaemon> start_daemon() const {
    // Asks MCPClient for this repository's socket path, so the fake daemon listens where the tool
    // will connect.
    return quorvel::testing::FakeDaemon::unix_socket(quorvel::core::linkwire::MCPClient(repo.path())._socket_path);
  }
  Json read_data(const char* file) const { return quorvel::parse_json_strict(quorvel::read_file(data / file)); }

  quorvel::testing::TempRepo repo;
  // Built from repo, which must be declared above it.
  fs::path data = repo / "data";
  ScopedEnv path{"PATH", std::string(FAKE_SONDEX_DIR) + ":/usr/bin:/bin"};
  ScopedEnv index{"FAKE_SONDEX_INDEX", std::nullopt};
  ScopedEnv behaviour{"FAKE_SONDEX_BEHAVIOUR", std::nullopt};
  ScopedEnv script{"FAKE_SONDEX_SCRIPT", std::nullopt};
  ScopedEnv log{"FAKE_SONDEX_ARGV_LOG", std::nullopt};
};

TEST_F(ScanCli, PrintsTheSummaryAndWritesTheFiles) {
  // A relative "./out/" goes in, and the summary must list "out/..." paths with the "./" and the
  // trailing slash dropped.
  const Result r = run({"sondex", "--data-dir=./out/"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Json summary = quorvel::parse_json_strict(r.out);
  // stdout must be exactly one JSON dump plus a line end, and stderr must stay empty.
  EXPECT_EQ(r.out, quorvel::dump_json(summary) + "\n");
  EXPECT_EQ(summary["outputs"],
            Json::array({"out/sondex-status.json", "out/file-manifest.json", "out/tech-stack.json"}));
  EXPECT_EQ(quorvel::parse_json_strict(quorvel::read_file(repo / "out" / "file-manifest.json"))["project_path"],
            fs::canonical(repo.path()).string());
  EXPECT_EQ(r.err, "");
}

TEST_F(ScanCli, AnIndexThatIsNotReadyExitsOneAndWritesNothing) {
  // An index still "indexing" must fail the scan before any output folder is made.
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
  // A data folder below a plain file fails at run time with exit 1 and names the file on stderr.
  // The rows below are usage errors with exit 2 instead.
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
  const auto daemon = start_daemon();
  // Without the fake program on PATH, only the daemon can supply the scan's data.
  ScopedEnv no_program("PATH", "/usr/bin:/bin");
  const Result r = run({"sondex", "--data-dir=out", "--mode=mcp"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(quorvel::parse_json_strict(r.out)["mode"], "mcp");
  // A single request would not satisfy this; the run must send at least four.
  EXPECT_GE(daemon->requests().size(), 4u);
}

TEST_F(ScanCli, EachAnalysisScanWritesItsFileAndPrintsItsSummary) {
  struct Row {
    const char* scan;
    const char* file;
    std::vector<std::string> keys;
  };
  const Row rows[] = {
      {"deep-dive",
       "deep-dive-patterns.json",
       {"success", "files_analyzed", "symbols_analyzed", "files_merged", "symbols_merged", "output"}},
      {"config", "config-analysis.json", {"success", "config_files_found", "categories", "output"}},
      {"tests",
       "test-audit.json",
       {"success", "test_files_found", "test_classes_found", "coverage_mappings", "output"}},
      {"quality",
       "quality-gates.json",
       {"success", "circular_dependencies", "dead_code_symbols", "hotspots", "quality_score", "output"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scan);
    const Result r = scan_into_data({row.scan});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const Json summary = Json::parse(r.out);
    // keys_of's list must equal the row's list exactly, so a key added to or dropped from a
    // summary fails here.
    EXPECT_EQ(keys_of(summary), row.keys);
    EXPECT_EQ(summary["output"], (data / row.file).string());
    EXPECT_TRUE(fs::exists(data / row.file));
  }
}

TEST_F(ScanCli, DeepDiveTakesFilesAndNamesInTheOrderGiven) {
  // Flags come in both "--file=x" and "--file x" forms. The files and names keep the command
  // line's order, so b.py comes before a.py and z.Z before y.Y.
  const Result r = scan_into_data({"deep-dive", "--file=b.py", "--fqn=z.Z", "--file", "a.py", "--fqn=y.Y"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Json file = read_data("deep-dive-patterns.json");
  EXPECT_EQ(keys_of(file["files"]), (std::vector<std::string>{"b.py", "a.py"}));
  EXPECT_EQ(keys_of(file["symbols"]), (std::vector<std::string>{"z.Z", "y.Y"}));

  // --file given to any scan other than deep-dive is a usage error, and no file is written.
  const Result misplaced = scan_into_data({"config", "--file=a.py"});
  EXPECT_EQ(misplaced.exit_code, 2);
  EXPECT_NE(misplaced.err.find("--file and --fqn apply to the deep-dive scan only"), std::string::npos);
  EXPECT_FALSE(fs::exists(data / "config-analysis.json"));
}

TEST_F(ScanCli, SixDeepDivesMergingAtOnceLoseNoEntry) {
  // Every process uses the daemon, because the fake program is taken off PATH.
  const auto daemon = start_daemon();
  ScopedEnv no_program("PATH", "/usr/bin:/bin");
  constexpr int PROCESSES = 6;
  constexpr int EACH = 10;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The data folder is emptied each round, so a count cannot include entries left from the round
    // before.
    fs::remove_all(data);
    // The vector is sized before the threads start, so each thread writes only its own slot and no
    // resize happens while they run.
    std::vector<Result> results(PROCESSES);
    std::vector<std::thread> runs;
    for (int p = 0; p < PROCESSES; ++p) {
      std::vector<std::string> args = {"deep-dive", "--mode=mcp"};
      for (int i = 0; i < EACH; ++i) {
        // Names carry the process index, for example p3/f7.py and p3.S7, so the six processes
        // never share an entry: a total below 60 means a merge lost something.
        args.push_back("--file=p" + std::to_string(p) + "/f" + std::to_string(i) + ".py");
        args.push_back("--fqn=p" + std::to_string(p) + ".S" + std::to_string(i));
      }
      // args is copied into the lambda because the loop's vector is destroyed before the thread
      // ends.
      runs.emplace_back([this, &results, p, args] { results[static_cast<std::size_t>(p)] = scan_into_data(args); });
    }
    for (auto& run : runs) run.join();
    for (const Result& r : results) ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const Json file = read_data("deep-dive-patterns.json");
    EXPECT_EQ(file["files"].size(), static_cast<std::size_t>(PROCESSES * EACH));
    EXPECT_EQ(file["symbols"].size(), static_cast<std::size_t>(PROCESSES * EACH));
    // Once every process has finished, the merge's lock file must be gone.
    EXPECT_FALSE(fs::exists(data / "deep-dive-patterns.lock"));
  }
}

}  // namespace

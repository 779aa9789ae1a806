// `vuzadureda scan deep-dive|config|tests|quality` as a user runs them: against the fake program
// (one behaviour each), and the deep dive's reliability: six processes merging into one data file
// at once, against the fake daemon, in ten rounds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quorvel/base/json.hpp"
#include "quorvel/base/process.hpp"
#include "quorvel/core/linkwire/linkwire.hpp"
#include "testing/fake_daemon/fake_daemon.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::Json;
using quorvel::process::Result;

// Reads the whole file as raw bytes, so the JSON parser sees exactly what the tool wrote.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each test gets a fresh temporary directory. SetUp creates only the project folder, so the scan
// itself must create the data folder.
class ScanCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An unset VUZ_BIN_DIR stops the test here, before the missing executable could produce a more
    // confusing error.
    const char* bin = std::getenv("VUZ_BIN_DIR");
    ASSERT_NE(bin, nullptr) << "VUZ_BIN_DIR is not set";
    exe = fs::path(bin) / "vuzadureda";
    fs::create_directories(project);
  }

  // Builds `<exe> scan <args...> --path=<project> --data-dir=<data>`. For example,
  // scan({"config"}) runs the config scan against this test's folders. The caller's options always
  // come before the two paths, and the process runs in the project folder with a 120 s timeout.
  Result scan(std::vector<std::string> args) const {
    args.insert(args.begin(), {exe.string(), "scan"});
    args.push_back("--path=" + project.string());
    args.push_back("--data-dir=" + data.string());
    return quorvel::process::run(args, {.cwd = project, .timeout = std::chrono::seconds(120)});
  }

  quorvel::testing::TempDir temp;
  fs::path exe;
  // These paths are built from `temp`, which is declared before them, so it is already constructed
  // when they are initialised.
  fs::path project = temp / "project";
  fs::path data = temp / "data";
};

class ScanWithProgramTest : public ScanCliTest {
 protected:
  void SetUp() override {
    ScanCliTest::SetUp();
    const char* old_path = std::getenv("PATH");
    // The fake program's folder goes first on PATH, so the tool finds it before any real one. If
    // PATH is unset, the fallback "/usr/bin:/bin" keeps standard tools reachable.
    path_env.emplace("PATH", std::string(FAKE_SONDEX_DIR) + ":" + (old_path ? old_path : "/usr/bin:/bin"));
  }
  std::optional<quorvel::testing::ScopedEnv> path_env;
};

TEST_F(ScanWithProgramTest, EachScanWritesItsFileAndPrintsItsSummary) {
  struct Row {
    const char* scan;
    const char* file;
    std::vector<std::string> keys;
  };
  // Each row gives a scan name, the file it must write under the data folder, and the summary keys
  // it must print.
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
    const Result r = scan({row.scan});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const Json summary = Json::parse(r.out);
    std::vector<std::string> keys;
    // The keys are compared as a vector, so the order in which items() yields them must match the
    // row as well as the set.
    for (const auto& [key, value] : summary.items()) keys.push_back(key);
    EXPECT_EQ(keys, row.keys);
    // The summary's "output" must be the full path of the written file, not a bare file name.
    EXPECT_EQ(summary["output"], (data / row.file).string());
    EXPECT_TRUE(fs::exists(data / row.file));
  }
}

TEST_F(ScanWithProgramTest, DeepDiveTakesFilesAndNamesInTheOrderGiven) {
  // This mixes the `--file=x` and `--file x` forms. It expects the order given (b.py before a.py,
  // z.Z before y.Y), not a sorted order.
  const Result r = scan({"deep-dive", "--file=b.py", "--fqn=z.Z", "--file", "a.py", "--fqn=y.Y"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Json file = Json::parse(read(data / "deep-dive-patterns.json"));
  std::vector<std::string> files;
  std::vector<std::string> names;
  for (const auto& [key, value] : file["files"].items()) files.push_back(key);
  for (const auto& [key, value] : file["symbols"].items()) names.push_back(key);
  EXPECT_EQ(files, (std::vector<std::string>{"b.py", "a.py"}));
  EXPECT_EQ(names, (std::vector<std::string>{"z.Z", "y.Y"}));

  // --file on any scan other than deep-dive is a usage error: exit 2, and no config file is
  // written.
  const Result misplaced = scan({"config", "--file=a.py"});
  EXPECT_EQ(misplaced.exit_code, 2);
  EXPECT_NE(misplaced.err.find("--file and --fqn apply to the deep-dive scan only"), std::string::npos);
  EXPECT_FALSE(fs::exists(data / "config-analysis.json"));
}

TEST_F(ScanCliTest, SixProcessesMergingAtOnceLoseNoEntry) {
  // The fake daemon listens at the socket path that the client derives from the project. It lives
  // across all ten rounds.
  const auto daemon =
      quorvel::testing::FakeDaemon::unix_socket(quorvel::core::linkwire::MCPClient(project)._socket_path);
  constexpr int PROCESSES = 6;
  constexpr int EACH = 10;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The data folder is removed each round, so every round starts with no data file and no lock.
    fs::remove_all(data);
    std::vector<Result> results(PROCESSES);
    std::vector<std::thread> runs;
    for (int p = 0; p < PROCESSES; ++p) {
      std::vector<std::string> args = {"deep-dive", "--mode=mcp"};
      for (int i = 0; i < EACH; ++i) {
        // Every name is unique to its process. For example, p=2, i=3 gives "p2/f3.py" and "p2.S3",
        // so the merged file must hold 6 × 10 = 60 distinct entries of each kind.
        args.push_back("--file=p" + std::to_string(p) + "/f" + std::to_string(i) + ".py");
        args.push_back("--fqn=p" + std::to_string(p) + ".S" + std::to_string(i));
      }
      // `args` is captured by value, so each thread owns its copy. Each thread writes only its own
      // pre-sized slot of `results`, so the threads share no writable element.
      runs.emplace_back([this, &results, p, args] { results[static_cast<std::size_t>(p)] = scan(args); });
    }
    // All processes must end before their results or the data file are checked.
    for (auto& run : runs) run.join();
    for (const Result& r : results) ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const Json file = Json::parse(read(data / "deep-dive-patterns.json"));
    // A merge that overwrote another process's entries would show here as fewer than 60.
    EXPECT_EQ(file["files"].size(), static_cast<std::size_t>(PROCESSES * EACH));
    EXPECT_EQ(file["symbols"].size(), static_cast<std::size_t>(PROCESSES * EACH));
    // The lock file must not outlive the processes that took it.
    EXPECT_FALSE(fs::exists(data / "deep-dive-patterns.lock"));
  }
}

}  // namespace

// The initial index scan: its three files, its own failure answers and the access mode it
// reports.
#include "quorvel/base/errors.hpp"
#include "quorvel/core/wayfinder/daemon_client.hpp"
#include "testing/fake_daemon/fake_daemon.hpp"
#include "tests/quorvel/core/fathomer/fathomer_test_support.hpp"

namespace quorvel::core::fathomer::testing {
namespace {

class SondexScanTest : public ScanTest {
 protected:
  // Four files: one with an extra "x" key, two without symbol_count, one without a language; three
  // endpoints; two component records, one without a name.
  void small_index() {
    index(
        ready(4, 9),
        Json{{"list_files", Json::array({
                                Json{{"path", "src/App.java"}, {"language", "java"}, {"symbol_count", 4}, {"x", 1}},
                                Json{{"path", "src/caf\xc3\xa9.py"}, {"language", "python"}, {"symbol_count", 2}},
                                Json{{"path", "package.json"}, {"language", "json"}},
                                Json{{"path", "Makefile"}},
                            })},
             {"get_api_endpoints", Json::array({Json{{"path", "/a"}}, Json{{"path", "/b"}}, Json{{"path", "/c"}}})}},
        Json{{"get_components",
              Json{{"components", Json::array({Json{{"name", "core"}, {"files", 2}}, Json{{"kind", "nameless"}}})}}}});
  }
};

TEST_F(SondexScanTest, WritesThreeFilesByteForByte) {
  small_index();
  ::quorvel::testing::ScopedCwd cwd(tmp_);
  // Both folders are relative to tmp_; the data folder "./out/" comes back in normal form as
  // "out/...".
  const Json summary = sondex_scan("project", "./out/");
  // The summary keys come in a fixed order: success, mode, files_enumerated, components_detected,
  // primary_language, outputs.
  EXPECT_EQ(dump_json(summary),
            "{\n  \"success\": true,\n  \"mode\": \"cli\",\n  \"files_enumerated\": 4,\n"
            "  \"components_detected\": 2,\n  \"primary_language\": \"java\",\n  \"outputs\": [\n"
            "    \"out/sondex-status.json\",\n    \"out/file-manifest.json\",\n    \"out/tech-stack.json\"\n  ]\n}");
  // The nameless component is listed as "", while discovery_cache keeps both raw component records
  // as the program gave them.
  EXPECT_EQ(read(tmp_ / "out" / "sondex-status.json"), R"x({
  "mode": "cli",
  "indexed_files": 4,
  "indexed_symbols": 9,
  "components": [
    "core",
    ""
  ],
  "discovery_cache": {
    "components": [
      {
        "name": "core",
        "files": 2
      },
      {
        "kind": "nameless"
      }
    ],
    "file_count": 4,
    "api_endpoints_count": 3
  }
})x");
  // The manifest names the canonical absolute project path although "project" was given relative;
  // the extra "x" key is dropped, a missing symbol_count becomes 0 and a missing language becomes
  // null.
  EXPECT_EQ(read(tmp_ / "out" / "file-manifest.json"), std::string(R"x({
  "project_path": ")x") + fs::canonical(project_).string() +
                                                           R"x(",
  "total_files": 4,
  "files": [
    {
      "path": "src/App.java",
      "language": "java",
      "symbol_count": 4
    },
    {
      "path": "src/caf\u00e9.py",
      "language": "python",
      "symbol_count": 2
    },
    {
      "path": "package.json",
      "language": "json",
      "symbol_count": 0
    },
    {
      "path": "Makefile",
      "language": null,
      "symbol_count": 0
    }
  ],
  "source": "bramor-sondex"
})x");
  // Only java and python are counted as languages and backends; package.json adds a Node.js
  // indicator, and Makefile, having no extension or language, appears in neither count.
  EXPECT_EQ(read(tmp_ / "out" / "tech-stack.json"), R"x({
  "languages": [
    "java",
    "python"
  ],
  "primary_language": "java",
  "frameworks": {
    "backend": [
      "Java",
      "Python"
    ],
    "frontend": []
  },
  "build_tools": [],
  "indicators_found": [
    "package.json (Node.js)"
  ],
  "extension_counts": {
    ".java": 1,
    ".py": 1,
    ".json": 1
  },
  "language_counts": {
    "java": 1,
    "python": 1,
    "json": 1
  }
})x");
  // The program ran in the project folder as given, once per query.
  const auto calls = program_calls();
  // The four queries run in this order: status, components, file listing, endpoints; the endpoint
  // query asks for one page with limit 100 from offset 0.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3], (std::vector<std::string>{"bramor-sondex", "query", "get-api-endpoints", "--limit", "100",
                                                "--offset", "0"}));

  // A second run rewrites all three files whole.
  index(ready(1, 0), Json{{"list_files", Json::array({Json{{"path", "a.go"}, {"language", "go"}}})}});
  // With "." as data folder the outputs are bare file names.
  EXPECT_EQ(sondex_scan("project", ".")["outputs"],
            Json::array({"sondex-status.json", "file-manifest.json", "tech-stack.json"}));
  // This index has no components or endpoints, so they read as an empty list and 0; nothing of the
  // first run's content remains.
  EXPECT_EQ(
      read_json(tmp_ / "sondex-status.json"),
      (Json{{"mode", "cli"},
            {"indexed_files", 1},
            {"indexed_symbols", 0},
            {"components", Json::array()},
            {"discovery_cache", {{"components", Json::array()}, {"file_count", 1}, {"api_endpoints_count", 0}}}}));
}

// The scan's own failure answers: always "success", "error", "mode", and nothing on disk.
TEST_F(SondexScanTest, FailureAnswers) {
  struct Row {
    const char* name;
    Json status;
    Json script;  // one behaviour of the fake program per call
    std::string error;
    std::string mode;
  };
  // The first four rows fail before the file listing and report mode "none"; the last fails after
  // the program answered, so it reports "cli".
  const Row rows[] = {
      {"index query fails", ready(), Json::array({Json{{"exit", 1}, {"stderr", "no index here"}}}), "no index here",
       "none"},
      {"still indexing", Json{{"status", "indexing"}, {"files_indexed", 3}}, Json::array(),
       "Index not ready. Status: indexing", "none"},
      {"ready without files", Json{{"status", "ready"}, {"files_indexed", 0}}, Json::array(),
       "Index not ready. Status: ready", "none"},
      {"no status word", Json{{"files_indexed", 3}}, Json::array(), "Index not ready. Status: unknown", "none"},
      {"file listing fails", ready(),
       Json::array({Json::object(), Json::object(), Json{{"exit", 3}, {"stderr", "disk"}}}), "disk", "cli"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh_round();
    index(row.status, Json::object(), Json{{"get_components", Json{{"components", Json::array()}}}});
    // Removing the call log lets the count after the loop show only the last row's calls.
    fs::remove(tmp_ / "script.json.calls");
    program_script(row.script);
    const Json answer = sondex_scan(project_, data_);
    // Exactly three keys, checked below in order: success, error, then mode last.
    ASSERT_EQ(answer.size(), 3u) << answer;
    EXPECT_EQ(answer["success"], false);
    EXPECT_NE(answer["error"].get<std::string>().find(row.error), std::string::npos) << answer;
    EXPECT_EQ(answer["mode"], row.mode);
    EXPECT_EQ(std::vector<std::string>({answer.begin().key(), std::next(answer.begin()).key(), answer.back().dump()}),
              (std::vector<std::string>{"success", "error", "\"" + row.mode + "\""}));
    EXPECT_FALSE(fs::exists(data_));
  }
  // The listing's failure ends the scan before the endpoint query.
  EXPECT_EQ(program_calls().size(), 3u);
}

// Failed component and endpoint queries, and answers of another type, count as empty.
TEST_F(SondexScanTest, SkippedAndMistypedAnswers) {
  struct Row {
    const char* name;
    Json answers;
    Json script;
    Json component_names;
    std::size_t endpoints;
  };
  const Json files = Json::array({Json{{"path", "a.go"}, {"language", "go"}}});
  const Json endpoints = Json::array({Json{{"path", "/a"}}});
  // In "both fail" the second and fourth calls (components and endpoints) exit with 1, so the one
  // component and one endpoint the index holds read as none.
  const Row rows[] = {
      {"both fail", Json{{"get_components", Json{{"components", Json::array({Json{{"name", "x"}}})}}}},
       Json::array({Json::object(), Json{{"exit", 1}}, Json::object(), Json{{"exit", 1}}}), Json::array(), 0},
      {"components is a text", Json{{"get_components", Json{{"components", "api,core"}}}}, Json::array(), Json::array(),
       1},
      {"answer is a list", Json{{"get_components", Json::array({"api"})}}, Json::array(), Json::array(), 1},
      {"records that are not maps have no name",
       Json{{"get_components", Json{{"components", Json::array({"api", 7, Json{{"name", "core"}}})}}}}, Json::array(),
       Json::array({"", "", "core"}), 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh_round();
    index(ready(1, 1), Json{{"list_files", files}, {"get_api_endpoints", endpoints}}, row.answers);
    fs::remove(tmp_ / "script.json.calls");
    program_script(row.script);
    const Json summary = sondex_scan(project_, data_);
    EXPECT_EQ(summary["success"], true) << summary;
    // components_detected counts every record kept, including those whose name is "".
    EXPECT_EQ(summary["components_detected"], row.component_names.size());
    const Json status = read_json(data_ / "sondex-status.json");
    EXPECT_EQ(status["components"], row.component_names);
    EXPECT_EQ(status["discovery_cache"]["api_endpoints_count"], row.endpoints);
  }
}

// A write that fails ends the scan with an error; the files written before it stay.
TEST_F(SondexScanTest, WriteErrorKeepsEarlierFiles) {
  small_index();
  // A folder at the manifest's path makes the second write fail; the status file, written first,
  // stays, and tech-stack.json is never written.
  fs::create_directories(data_ / "file-manifest.json");
  EXPECT_THROW(sondex_scan(project_, data_), FileSystemError);
  EXPECT_EQ(read_json(data_ / "sondex-status.json")["indexed_files"], 4);
  EXPECT_FALSE(fs::exists(data_ / "tech-stack.json"));
}

// Through the daemon: the summary and the status file name the mode in use at the end, "cli"
// after a fall-back during the scan.
TEST_F(SondexScanTest, DaemonModeAndFallBack) {
  const auto daemon = ::quorvel::testing::FakeDaemon::unix_socket(project_ / "daemon.sock");
  const DaemonClientFactory clients = wayfinder::linkwire_client_at(daemon->address());

  // Through the daemon the fake program is never run, and the counts come from the fake daemon's
  // answers.
  Json summary = sondex_scan(project_, data_, "mcp", clients);
  EXPECT_EQ(summary["mode"], "mcp");
  EXPECT_EQ(summary["files_enumerated"], 8);
  EXPECT_EQ(read_json(data_ / "sondex-status.json")["mode"], "mcp");
  EXPECT_TRUE(program_calls().empty());

  // The first queued reply answers the status query; the second is a tool error on the next query,
  // which makes the scan fall back to the command line.
  daemon->push({});  // the status query is answered
  daemon->push(::quorvel::testing::Reply::tool_error("daemon not running"));
  summary = sondex_scan(project_, data_, "mcp", clients);
  EXPECT_EQ(summary["mode"], "cli");
  EXPECT_EQ(summary["components_detected"], 3);
  EXPECT_EQ(read_json(data_ / "sondex-status.json")["mode"], "cli");
  // After the fall-back the program answered three calls, and both the summary and the status file
  // report "cli".
  EXPECT_EQ(program_calls().size(), 3u);
}

}  // namespace
}  // namespace quorvel::core::fathomer::testing

// The initial index scan: its three files, its own failure answers and the access mode it
// reports.
#include "quorvel/base/errors.hpp"
#include "quorvel/core/linkwire/linkwire.hpp"
#include "testing/fake_daemon/fake_daemon.hpp"
#include "tests/quorvel/core/fathomer/fathomer_test_support.hpp"

namespace quorvel::core::fathomer::testing {
namespace {

class SondexScanTest : public ScanTest {
 protected:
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
  const Json summary = sondex_scan("project", "./out/");
  EXPECT_EQ(dump_json(summary),
            "{\n  \"success\": true,\n  \"mode\": \"cli\",\n  \"files_enumerated\": 4,\n"
            "  \"components_detected\": 2,\n  \"primary_language\": \"java\",\n  \"outputs\": [\n"
            "    \"out/sondex-status.json\",\n    \"out/file-manifest.json\",\n    \"out/tech-stack.json\"\n  ]\n}");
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
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3], (std::vector<std::string>{"bramor-sondex", "query", "get-api-endpoints", "--limit", "100",
                                                "--offset", "0"}));

  // A second run rewrites all three files whole.
  index(ready(1, 0), Json{{"list_files", Json::array({Json{{"path", "a.go"}, {"language", "go"}}})}});
  EXPECT_EQ(sondex_scan("project", ".")["outputs"],
            Json::array({"sondex-status.json", "file-manifest.json", "tech-stack.json"}));
  EXPECT_EQ(
      read_json(tmp_ / "sondex-status.json"),
      (Json{{"mode", "cli"},
            {"indexed_files", 1},
            {"indexed_symbols", 0},
            {"components", Json::array()},
            {"discovery_cache", {{"components", Json::array()}, {"file_count", 1}, {"api_endpoints_count", 0}}}}));
}

}  // namespace
}  // namespace quorvel::core::fathomer::testing

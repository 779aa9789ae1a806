// The configuration, test and quality scans against the fake bramor-sondex program: each data
// file byte for byte for a small index, the summaries, the cuts and caps on a larger one, the
// queries they make, and the gate.
#include <algorithm>

#include "quorvel/core/fathomer/fathomer.hpp"
#include "tests/quorvel/core/fathomer/fathomer_test_support.hpp"

namespace quorvel::core::fathomer::testing {
namespace {

// A null language or symbol count leaves its key out of the entry. The test-audit output then
// shows a missing language as null and a missing symbol count as 0.
Json file_entry(const std::string& path, const Json& language, const Json& symbols) {
  Json entry = {{"path", path}};
  if (!language.is_null()) entry["language"] = language;
  if (!symbols.is_null()) entry["symbol_count"] = symbols;
  return entry;
}

// A small project: configuration files of three kinds (one of them also in a "config" folder),
// test files of three kinds (one listed by two globs), a few symbols, one cycle, dead code.
Json small_lists() {
  return Json{
      {"list_files",
       Json::array({file_entry("etc/config/app.json", "json", 0), file_entry("web/package.json", "json", 0),
                    file_entry("deploy/prod.env", nullptr, 0), file_entry("conf/app.yml", "yaml", 0),
                    file_entry("src/app.py", "python", 3), file_entry("pkg/tests/test_user.py", "python", 4),
                    file_entry("src/user_test.go", nullptr, nullptr),
                    file_entry("web/__tests__/app.js", "javascript", 2)})},
      {"search_symbols",
       Json::array({symbol("UserTest", "pkg.tests.UserTest", "pkg/tests/test_user.py"),
                    symbol("TestHelper", "pkg.tests.TestHelper", "pkg/tests/test_user.py", 9, "function"),
                    Json{{"name", "OrderTests"}, {"file", "web/__tests__/app.js"}, {"kind", "class"}}})},
      {"search_code", Json::array({Json{{"file", "src/app.py"}, {"line", 3}, {"text", "settings = load()"}},
                                   Json{{"file", "src/app.py"}, {"line", 9}, {"text", "config[\"caf\xc3\xa9\"]"}}})},
      {"get_dead_code",
       Json::array(
           {Json{{"name", "old"}, {"file", "src/app.py"}, {"fqn", "app.old"}, {"kind", "function"}, {"line", 40}},
            Json{{"name", "unused"}, {"file", "src/app.py"}, {"fqn", "app.unused"}}})},
      {"get_hotspots", Json::array({Json{{"path", "src/app.py"}, {"changes", 14}}})},
  };
}

// Object answers, not lists: every coverage query gets the same one file, and one cycle
// api→service→api.
Json small_answers() {
  return Json{{"get_code_for_test", Json{{"files", Json::array({"src/user.py"})}}},
              {"find_circular_dependencies", Json{{"cycles", Json::array({Json::array({"api", "service", "api"})})}}}};
}

// "<tool> <value of option>" of one program call ("<tool>" alone when the option is absent).
std::string asked(const std::vector<std::string>& argv, const std::string& option) {
  // The third argument is the tool name. For example, "list-files --limit 100" with option
  // "--limit" gives "list-files 100". An option that is absent, or last with no value after it,
  // gives the tool name alone.
  const auto it = std::find(argv.begin(), argv.end(), option);
  return argv.at(2) + (it != argv.end() && it + 1 != argv.end() ? " " + *(it + 1) : "");
}

// A named fixture over ScanTest, whose index, program_calls, read and data_ the scans below use.
class AuditScanTest : public ScanTest {};

TEST_F(AuditScanTest, ConfigScanFileAndSummary) {
  index(ready(), small_lists(), small_answers());
  // The summary counts an entry once per group it lands in: 2 JSON, 1 yml, 1 env and 1 config make
  // 5 files in 4 categories, though only four distinct paths match.
  const Json summary = config_scan(project_, data_);
  EXPECT_EQ(summary.dump(), Json({{"success", true},
                                  {"config_files_found", 5},
                                  {"categories", 4},
                                  {"output", (data_ / "config-analysis.json").string()}})
                                .dump());
  EXPECT_EQ(read(data_ / "config-analysis.json"), R"json({
  "config_files": {
    "*.json": [
      {
        "path": "etc/config/app.json",
        "language": "json"
      },
      {
        "path": "web/package.json",
        "language": "json"
      }
    ],
    "*.yml": [
      {
        "path": "conf/app.yml",
        "language": "yaml"
      }
    ],
    "*.env*": [
      {
        "path": "deploy/prod.env",
        "language": null
      }
    ],
    "config": [
      {
        "path": "etc/config/app.json",
        "language": "json"
      }
    ]
  },
  "total_files": 5,
  "config_references": [
    {
      "file": "src/app.py",
      "line": 3,
      "text": "settings = load()"
    },
    {
      "file": "src/app.py",
      "line": 9,
      "text": "config[\"caf\u00e9\"]"
    }
  ],
  "patterns_searched": [
    "**/*.json",
    "**/*.yaml",
    "**/*.yml",
    "**/*.toml",
    "**/*.env*",
    "**/*.ini",
    "**/*.cfg",
    "**/*.config",
    "**/config/**",
    "**/settings/**"
  ]
})json");
  std::vector<std::string> expected;
  for (const auto& glob : CONFIG_PATTERNS()) expected.push_back("list-files " + glob);
  expected.push_back("search-code config|settings|configuration");
  const auto calls = program_calls();
  // Twelve calls: a first call that is not checked here, ten list-files calls in CONFIG_PATTERNS
  // order, then one regex search-code.
  ASSERT_EQ(calls.size(), 12u);
  std::vector<std::string> patterns;
  for (std::size_t i = 1; i < 11; ++i) patterns.push_back(asked(calls[i], "--pattern"));
  patterns.push_back(asked(calls[11], "--query"));
  EXPECT_EQ(patterns, expected);
  EXPECT_EQ(asked(calls[1], "--limit"), "list-files 100");
  EXPECT_EQ(asked(calls[11], "--is-regex"), "search-code true");
  EXPECT_EQ(asked(calls[11], "--source-only"), "search-code true");
  EXPECT_EQ(asked(calls[11], "--limit"), "search-code 50");
}

TEST_F(AuditScanTest, TestScanFileAndSummary) {
  index(ready(), small_lists(), small_answers());
  // The test file matched by two globs is listed once, so unlike the config groups the test files
  // are counted by path.
  const Json summary = run_test_scan(project_, data_);
  EXPECT_EQ(summary.dump(), Json({{"success", true},
                                  {"test_files_found", 3},
                                  {"test_classes_found", 2},
                                  {"coverage_mappings", 3},
                                  {"output", (data_ / "test-audit.json").string()}})
                                .dump());
  // TestHelper, whose kind is function, is absent from test_classes, and the class without an fqn
  // gets null. Every test file maps to the same coverage answer from small_answers.
  EXPECT_EQ(read(data_ / "test-audit.json"), R"json({
  "test_files": [
    {
      "path": "pkg/tests/test_user.py",
      "language": "python",
      "symbol_count": 4
    },
    {
      "path": "src/user_test.go",
      "language": null,
      "symbol_count": 0
    },
    {
      "path": "web/__tests__/app.js",
      "language": "javascript",
      "symbol_count": 2
    }
  ],
  "total_test_files": 3,
  "test_classes": [
    {
      "name": "UserTest",
      "file": "pkg/tests/test_user.py",
      "fqn": "pkg.tests.UserTest"
    },
    {
      "name": "OrderTests",
      "file": "web/__tests__/app.js",
      "fqn": null
    }
  ],
  "coverage_mapping": [
    {
      "test_file": "pkg/tests/test_user.py",
      "covers": {
        "files": [
          "src/user.py"
        ]
      }
    },
    {
      "test_file": "src/user_test.go",
      "covers": {
        "files": [
          "src/user.py"
        ]
      }
    },
    {
      "test_file": "web/__tests__/app.js",
      "covers": {
        "files": [
          "src/user.py"
        ]
      }
    }
  ],
  "patterns_searched": [
    "**/test_*.py",
    "**/*_test.py",
    "**/*.test.ts",
    "**/*.spec.ts",
    "**/*.test.js",
    "**/*.spec.js",
    "**/*Test.java",
    "**/*Tests.java",
    "**/*Test.cs",
    "**/*Tests.cs",
    "**/*_test.go",
    "**/*_test.rs",
    "**/tests/**",
    "**/test/**",
    "**/__tests__/**"
  ]
})json");
  const auto calls = program_calls();
  // One first call, fifteen list-files calls, three coverage queries (one per test file), then the
  // class search. So calls[16] is the first coverage query and calls[19] is the search.
  ASSERT_EQ(calls.size(), 1u + 15u + 3u + 1u);
  EXPECT_EQ(asked(calls[1], "--limit"), "list-files 200");
  EXPECT_EQ(asked(calls[16], "--path"), "get-code-for-test pkg/tests/test_user.py");
  EXPECT_EQ(asked(calls[19], "--query"), "search-symbols %Test%");
  EXPECT_EQ(asked(calls[19], "--kind"), "search-symbols class");
  EXPECT_EQ(asked(calls[19], "--limit"), "search-symbols 100");
}

TEST_F(AuditScanTest, QualityScanFileAndSummary) {
  index(ready(), small_lists(), small_answers());
  const Json summary = quality_scan(project_, data_);
  // One cycle costs 10 and two dead symbols are under ten, so they cost nothing: 90, grade A.
  const Json score = {{"score", 90}, {"grade", "A"}, {"issues", {{"circular_dependencies", 1}, {"dead_code", 2}}}};
  EXPECT_EQ(summary.dump(), Json({{"success", true},
                                  {"circular_dependencies", 1},
                                  {"dead_code_symbols", 2},
                                  {"hotspots", 1},
                                  {"quality_score", score},
                                  {"output", (data_ / "quality-gates.json").string()}})
                                .dump());
  // Dead code keeps name, file, fqn and kind, with kind null when absent, and drops the line
  // number. Both hotspot lists show the same entry because the fake answers every get-hotspots
  // call with one list.
  EXPECT_EQ(read(data_ / "quality-gates.json"), R"json({
  "circular_dependencies": {
    "count": 1,
    "cycles": [
      [
        "api",
        "service",
        "api"
      ]
    ]
  },
  "dead_code": {
    "count": 2,
    "symbols": [
      {
        "name": "old",
        "file": "src/app.py",
        "fqn": "app.old",
        "kind": "function"
      },
      {
        "name": "unused",
        "file": "src/app.py",
        "fqn": "app.unused",
        "kind": null
      }
    ]
  },
  "hotspots": {
    "files": [
      {
        "path": "src/app.py",
        "changes": 14
      }
    ],
    "components": [
      {
        "path": "src/app.py",
        "changes": 14
      }
    ]
  },
  "quality_score": {
    "score": 90,
    "grade": "A",
    "issues": {
      "circular_dependencies": 1,
      "dead_code": 2
    }
  }
})json");
  const auto calls = program_calls();
  // Five calls: the first call, the cycle search at component level, dead code, then hotspots by
  // file and by component.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(asked(calls[1], "--level"), "find-circular-dependencies component");
  EXPECT_EQ(asked(calls[2], "--limit"), "get-dead-code 100");
  EXPECT_EQ(asked(calls[3], "--group-by"), "get-hotspots file");
  EXPECT_EQ(asked(calls[3], "--limit"), "get-hotspots 30");
  EXPECT_EQ(asked(calls[4], "--group-by"), "get-hotspots component");
  EXPECT_EQ(asked(calls[4], "--since"), "get-hotspots 30d");
  EXPECT_EQ(asked(calls[4], "--limit"), "get-hotspots 20");
}

// The fake answers are longer than the scans keep, so each file shows only the first entries while
// the counts report the full answers.
TEST_F(AuditScanTest, LongAnswersAreCutButCountedWhole) {
  Json files = Json::array();
  for (int i = 0; i < 25; ++i) files.push_back(file_entry("t/" + std::to_string(i) + "_test.go", "go", i));
  Json matches = Json::array();
  for (int i = 0; i < 35; ++i) matches.push_back(Json{{"line", i}});
  Json dead = Json::array();
  for (int i = 0; i < 120; ++i) dead.push_back(Json{{"name", "d" + std::to_string(i)}});
  Json hotspots = Json::array();
  for (int i = 0; i < 45; ++i) hotspots.push_back(Json{{"n", i}});
  Json cycles = Json::array();
  for (int i = 0; i < 25; ++i) cycles.push_back(Json::array({i}));
  index(ready(), {{"list_files", files}, {"search_code", matches}, {"get_dead_code", dead}, {"get_hotspots", hotspots}},
        {{"find_circular_dependencies", {{"cycles", cycles}}}, {"get_code_for_test", {{"ok", true}}}});

  const Json config = config_scan(project_, data_);
  EXPECT_EQ(read_json(data_ / "config-analysis.json")["config_references"].size(), 20u);
  EXPECT_EQ(read_json(data_ / "config-analysis.json")["config_references"][19]["line"], 19);
  // Names like t/3_test.go match no config glob, so no config file is found.
  EXPECT_EQ(config["config_files_found"], 0);

  const Json quality = quality_scan(project_, data_);
  const Json gates = read_json(data_ / "quality-gates.json");
  // The count is the full 25 but the list keeps 20. Likewise dead code keeps 50 of 120, and the
  // hotspot lists keep 30 by file and 20 by component of the 45.
  EXPECT_EQ(gates["circular_dependencies"]["count"], 25);
  EXPECT_EQ(gates["circular_dependencies"]["cycles"].size(), 20u);
  EXPECT_EQ(gates["dead_code"]["count"], 120);
  EXPECT_EQ(gates["dead_code"]["symbols"].size(), 50u);
  EXPECT_EQ(gates["hotspots"]["files"].size(), 30u);
  EXPECT_EQ(gates["hotspots"]["components"].size(), 20u);
  EXPECT_EQ(quality["hotspots"], 45);
  // 25 cycles hit the cap of 30 and 120 dead symbols cost 12, giving 58, which grades F.
  EXPECT_EQ(quality["quality_score"]["score"], 100 - 30 - 12);
  EXPECT_EQ(quality["quality_score"]["grade"], "F");

  // Of the first 20 test files two coverage queries fail; the later five are never asked about.
  fresh_round();
  // The first listing also brings entries without a usable path: dropped, never asked about.
  Json steps = Json::array(
      {Json::object(),
       Json{{"answer",
             {{"files", Json::array({Json{{"language", "go"}}, Json{{"path", ""}}, Json{{"path", nullptr}}})},
              {"has_more", false}}}}});
  // Empty steps fill the remaining list-files calls so that the scripted failures reach the
  // coverage queries.
  for (int i = 2; i < 1 + 15; ++i) steps.push_back(Json::object());
  // Two of the twenty coverage steps exit with status 1. Their files get no mapping and the scan
  // goes on.
  for (int i = 0; i < 20; ++i)
    steps.push_back(i == 3 || i == 7 ? Json{{"exit", 1}, {"stderr", "boom"}} : Json::object());
  program_script(steps);
  const Json tests = run_test_scan(project_, data_);
  // All 25 listed files count as test files, but only the first 20 are asked about, and 20 minus
  // the 2 failures leaves 18 mappings.
  EXPECT_EQ(tests["test_files_found"], 25);
  EXPECT_EQ(tests["coverage_mappings"], 18);
  const Json audit = read_json(data_ / "test-audit.json");
  // The fourth coverage query failed, so the fourth mapping already belongs to the fifth file,
  // t/4_test.go.
  EXPECT_EQ(audit["coverage_mapping"][3]["test_file"], "t/4_test.go");
  std::size_t coverage_calls = 0;
  for (const auto& argv : program_calls()) coverage_calls += argv.at(2) == "get-code-for-test" ? 1U : 0U;
  EXPECT_EQ(coverage_calls, 20u);
}

// After the first step every query exits with status 1. The scan still succeeds with nothing
// found, and the stderr text "boom" never reaches the written file.
TEST_F(AuditScanTest, FailedQueriesLeaveNoTrace) {
  index(ready(), small_lists(), small_answers());
  program_script(Json::array({Json::object(), Json{{"exit", 1}, {"stderr", "boom"}}, Json{{"exit", 1}},
                              Json{{"exit", 1}}, Json{{"exit", 1}}}));
  const Json quality = quality_scan(project_, data_);
  // With no cycles and no dead code read, nothing is deducted.
  EXPECT_EQ(quality["quality_score"]["score"], 100);
  EXPECT_EQ(quality["hotspots"], 0);
  EXPECT_EQ(read(data_ / "quality-gates.json").find("boom"), std::string::npos);
}

// Both an index still indexing and a ready status with zero files fail the gate. Each scan answers
// with the same refusal, and data_ does not exist afterwards, so the scan created neither the
// "deeper" folder nor its parent.
TEST_F(AuditScanTest, UnreadyIndexGetsTheGateAnswerAndNothingIsWritten) {
  using Scan = Json (*)(const fs::path&, const fs::path&, const SondexMode&, const DaemonClientFactory&);
  const std::pair<const char*, Scan> scans[] = {
      {"config", config_scan}, {"tests", run_test_scan}, {"quality", quality_scan}};
  const Json statuses[] = {Json{{"status", "indexing"}, {"files_indexed", 3}}, ready(0)};
  for (const auto& status : statuses) {
    index(status, small_lists(), small_answers());
    for (const auto& [name, scan] : scans) {
      SCOPED_TRACE(std::string(name) + " " + status.dump());
      EXPECT_EQ(scan(project_, data_ / "deeper", "cli", {}).dump(),
                R"({"success":false,"error":"bramor-sondex not available or index not ready"})");
      EXPECT_FALSE(fs::exists(data_));
    }
  }
}

}  // namespace
}  // namespace quorvel::core::fathomer::testing

// The query catalogue: each query's arguments on the program's command line and to the daemon,
// its result key; the index status and the availability report.
#include <stdexcept>

#include "quorvel/core/linkwire/linkwire.hpp"
#include "testing/fake_daemon/fake_daemon.hpp"
#include "testing/kit/keys_of.hpp"
#include "tests/quorvel/core/wayfinder/wayfinder_test_support.hpp"

namespace quorvel::core::wayfinder::testing {
namespace {

using Argv = std::vector<std::string>;
using CatalogueTest = WayfinderTest;

// One query described three ways. `call` invokes the SondexDiscovery method. `options` is the
// expected argv tail. `params` is the daemon tool name, a space, and the compact dump of its
// arguments, so key order matters. `result_key` must be the first key of the returned data.
struct QueryRow {
  const char* name;
  std::function<Json(SondexDiscovery&)> call;
  Argv options;            // the program's argv after "bramor-sondex query"
  std::string params;      // the daemon tool and its arguments of the first request, as JSON text
  std::string result_key;  // empty for unpaged queries
};

// The table shows the defaults each method fills in. For example, list_files uses include_stats
// true, limit 500, offset 0, and get_callers uses depth 2 and limit 100. An empty pattern, empty
// component or empty kinds list is left out entirely rather than sent empty. In every row the
// command-line options appear in the same order as the JSON argument keys.
std::vector<QueryRow> query_rows() {
  using D = SondexDiscovery;
  return {
      {"list_files defaults",
       [](D& d) { return d.list_files(); },
       {"list-files", "--include-stats", "true", "--limit", "500", "--offset", "0"},
       R"(list_files {"include_stats":true,"limit":500,"offset":0})",
       "files"},
      {"list_files with filters",
       [](D& d) { return d.list_files({.pattern = "*.py", .path = "src", .component = "core", .limit = 100}); },
       {"list-files", "--include-stats", "true", "--pattern", "*.py", "--path", "src", "--component", "core", "--limit",
        "100", "--offset", "0"},
       R"(list_files {"include_stats":true,"pattern":"*.py","path":"src","component":"core","limit":100,"offset":0})",
       "files"},
      {"list_files empty pattern, no stats",
       [](D& d) { return d.list_files({.pattern = "", .include_stats = false}); },
       {"list-files", "--include-stats", "false", "--limit", "500", "--offset", "0"},
       R"(list_files {"include_stats":false,"limit":500,"offset":0})",
       "files"},
      {"search_symbols with kind",
       [](D& d) { return d.search_symbols("%Controller", {.kind = "class", .limit = 100}); },
       {"search-symbols", "--query", "%Controller", "--kind", "class", "--limit", "100", "--offset", "0"},
       R"(search_symbols {"query":"%Controller","kind":"class","limit":100,"offset":0})",
       "symbols"},
      {"search_symbols without kind",
       [](D& d) { return d.search_symbols("%"); },
       {"search-symbols", "--query", "%", "--limit", "500", "--offset", "0"},
       R"(search_symbols {"query":"%","limit":500,"offset":0})",
       "symbols"},
      {"get_file_symbols with kinds",
       [](D& d) {
         // A non-empty kinds list goes to the program as one comma-joined value ("class,method")
         // but to the daemon as a JSON array. include_private is true unless given.
         return d.get_file_symbols("src/a.py", {.kinds = std::vector<std::string>{"class", "method"}});
       },
       {"get-file-symbols", "--path", "src/a.py", "--include-private", "true", "--kinds", "class,method"},
       R"(get_file_symbols {"path":"src/a.py","include_private":true,"kinds":["class","method"]})",
       ""},
      {"get_file_symbols empty kinds",
       [](D& d) { return d.get_file_symbols("a.py", {.kinds = std::vector<std::string>{}}); },
       {"get-file-symbols", "--path", "a.py", "--include-private", "true"},
       R"(get_file_symbols {"path":"a.py","include_private":true})",
       ""},
      {"get_components", [](D& d) { return d.get_components(); }, {"get-components"}, R"(get_components {})", ""},
      {"get_dependencies empty component",
       [](D& d) { return d.get_dependencies(""); },
       {"get-dependencies"},
       R"(get_dependencies {})",
       ""},
      {"get_dependencies of a component",
       [](D& d) { return d.get_dependencies("core"); },
       {"get-dependencies", "--component", "core"},
       R"(get_dependencies {"component":"core"})",
       ""},
      {"get_api_endpoints defaults",
       [](D& d) { return d.get_api_endpoints(); },
       {"get-api-endpoints", "--limit", "200", "--offset", "0"},
       R"(get_api_endpoints {"limit":200,"offset":0})",
       "endpoints"},
      {"get_api_endpoints of a kind",
       [](D& d) { return d.get_api_endpoints({.kind = "rest", .limit = 100}); },
       {"get-api-endpoints", "--kind", "rest", "--limit", "100", "--offset", "0"},
       R"(get_api_endpoints {"kind":"rest","limit":100,"offset":0})",
       "endpoints"},
      {"get_callers",
       [](D& d) { return d.get_callers("app.main"); },
       {"get-callers", "--fqn", "app.main", "--depth", "2", "--limit", "100", "--offset", "0"},
       R"(get_callers {"fqn":"app.main","depth":2,"limit":100,"offset":0})",
       "callers"},
      {"get_references",
       [](D& d) { return d.get_references("app.main"); },
       {"get-references", "--fqn", "app.main", "--limit", "100", "--offset", "0"},
       R"(get_references {"fqn":"app.main","limit":100,"offset":0})",
       "references"},
      {"analyze_impact",
       [](D& d) { return d.analyze_impact("app.main"); },
       {"analyze-impact", "--fqn", "app.main", "--depth", "3", "--include-tests", "true"},
       R"(analyze_impact {"fqn":"app.main","depth":3,"include_tests":true})",
       ""},
      {"get_type_hierarchy",
       [](D& d) { return d.get_type_hierarchy("app.Base"); },
       {"get-type-hierarchy", "--fqn", "app.Base", "--direction", "both", "--depth", "5"},
       R"(get_type_hierarchy {"fqn":"app.Base","direction":"both","depth":5})",
       ""},
      {"get_tests_for",
       [](D& d) { return d.get_tests_for("src/a.py"); },
       {"get-tests-for", "--path", "src/a.py", "--include-indirect", "true"},
       R"(get_tests_for {"path":"src/a.py","include_indirect":true})",
       ""},
      {"get_code_for_test",
       [](D& d) { return d.get_code_for_test("tests/t.py"); },
       {"get-code-for-test", "--path", "tests/t.py"},
       R"(get_code_for_test {"path":"tests/t.py"})",
       ""},
      {"find_circular_dependencies",
       [](D& d) { return d.find_circular_dependencies(); },
       {"find-circular-dependencies", "--level", "component"},
       R"(find_circular_dependencies {"level":"component"})",
       ""},
      {"get_dead_code",
       [](D& d) { return d.get_dead_code(); },
       {"get-dead-code", "--limit", "200", "--offset", "0"},
       R"(get_dead_code {"limit":200,"offset":0})",
       "symbols"},
      {"get_hotspots",
       [](D& d) { return d.get_hotspots(); },
       {"get-hotspots", "--since", "30d", "--group-by", "file", "--limit", "50", "--offset", "0"},
       R"(get_hotspots {"since":"30d","group_by":"file","limit":50,"offset":0})",
       "hotspots"},
      {"search_code query only",
       [](D& d) { return d.search_code("TODO"); },
       {"search-code", "--query", "TODO", "--is-regex", "false", "--source-only", "true", "--limit", "100", "--offset",
        "0"},
       R"(search_code {"query":"TODO","is_regex":false,"source_only":true,"limit":100,"offset":0})",
       "matches"},
      {"search_code with file pattern",
       [](D& d) { return d.search_code("config|settings", {.is_regex = true, .file_pattern = "*.cfg", .limit = 50}); },
       {"search-code", "--query", "config|settings", "--is-regex", "true", "--source-only", "true", "--file-pattern",
        "*.cfg", "--limit", "50", "--offset", "0"},
       R"(search_code {"query":"config|settings","is_regex":true,"source_only":true,"file_pattern":"*.cfg","limit":50,"offset":0})",
       "matches"},
      {"get_related_files with types",
       [](D& d) {
         // Relationship types are passed positionally here and follow the same rule: comma-joined
         // on the command line, an array for the daemon.
         return d.get_related_files("a.py", std::vector<std::string>{"test", "config"});
       },
       {"get-related-files", "--path", "a.py", "--relationship-types", "test,config"},
       R"(get_related_files {"path":"a.py","relationship_types":["test","config"]})",
       ""},
      {"get_file_imports",
       [](D& d) { return d.get_file_imports("a.py"); },
       {"get-file-imports", "--path", "a.py"},
       R"(get_file_imports {"path":"a.py"})",
       ""},
  };
}

// Yields "" for a non-object or an empty object. A missing or wrong-shaped data value then shows
// up as a key mismatch instead of reading an iterator of a non-object.
std::string first_key(const Json& map) { return map.is_object() && !map.empty() ? map.begin().key() : ""; }

// fresh_round is called per row so the recorded calls start empty. Only the first program call is
// compared, since front() is checked. For paged queries the CLI result must carry no "raw", unlike
// get_index_status, which keeps it.
TEST_F(CatalogueTest, ArgumentsOnTheCommandLine) {
  for (const QueryRow& row : query_rows()) {
    SCOPED_TRACE(row.name);
    fresh_round();
    SondexDiscovery d = record("cli");
    const Json result = row.call(d);
    ASSERT_EQ(result["success"], true) << result;
    Argv expected = {"bramor-sondex", "query"};
    expected.insert(expected.end(), row.options.begin(), row.options.end());
    ASSERT_FALSE(program_calls().empty());
    EXPECT_EQ(program_calls().front(), expected);
    if (!row.result_key.empty()) {
      EXPECT_EQ(first_key(result["data"]), row.result_key);
      EXPECT_FALSE(result.contains("raw"));
    }
  }
}

// In daemon mode each of these queries makes exactly one tool call. That call is compared in the
// same "tool json" form as row.params.
TEST_F(CatalogueTest, ArgumentsToTheDaemon) {
  for (const QueryRow& row : query_rows()) {
    SCOPED_TRACE(row.name);
    fresh_round();
    SondexDiscovery d = record("mcp");
    const Json result = row.call(d);
    ASSERT_EQ(result["success"], true) << result;
    ASSERT_EQ(daemon_->calls.size(), 1u);
    EXPECT_EQ(daemon_->calls[0].tool + " " + daemon_->calls[0].params.dump(), row.params);
    if (!row.result_key.empty()) {
      EXPECT_EQ(first_key(result["data"]), row.result_key);
    }
  }
}

// The record's own client finds the fake daemon at the address it derives for the project folder;
// the requests on the wire carry the same tool names and arguments, and both doubles answer from
// the same fixture index, so the two modes agree on every answer.
TEST_F(CatalogueTest, ArgumentsOnTheWireAndTheSameAnswersInBothModes) {
  // The fake daemon listens on the socket path MCPClient derives for project_. A SondexDiscovery
  // built for that folder in "mcp" mode therefore reaches it without being handed a client.
  auto daemon = quorvel::testing::FakeDaemon::unix_socket(linkwire::MCPClient(project_)._socket_path);
  for (const QueryRow& row : query_rows()) {
    SCOPED_TRACE(row.name);
    fresh_round();
    // The daemon's request log keeps growing across rows. Noting its size here lets at(before)
    // pick this row's first request.
    const std::size_t before = daemon->requests().size();
    SondexDiscovery mcp(project_, {.mode = "mcp"});
    const Json over_wire = row.call(mcp);
    ASSERT_EQ(over_wire["success"], true) << over_wire;
    EXPECT_EQ(mcp.effective_mode(), "mcp");
    // The wire request is a "tools/call" whose params carry the tool name and its arguments. These
    // are rebuilt into the "tool json" form so the same row.params text serves both doubles.
    const Json request = daemon->requests().at(before);
    EXPECT_EQ(request["method"], "tools/call");
    EXPECT_EQ(request["params"]["name"].get<std::string>() + " " + request["params"]["arguments"].dump(), row.params);

    // The program-backed record runs the same query, and only the data parts are compared, because
    // the CLI result also carries raw output.
    SondexDiscovery cli = record("cli");
    EXPECT_EQ(row.call(cli)["data"], over_wire["data"]);
  }
}

// The report is ready only when status is "ready" and files_indexed is above zero: a ready index
// with 0 files gives ready false. Missing fields default to status "unknown" and counts 0, and
// extra fields such as languages are dropped. A non-object answer or a non-numeric files_indexed
// gives success false, available false and an error text, with no status or counts.
TEST_F(CatalogueTest, AvailabilityReport) {
  struct Row {
    const char* name;
    Json answer;
    std::string expected;  // with MODE standing for the access mode
  };
  const Row rows[] = {
      {"ready",
       {{"status", "ready"}, {"files_indexed", 3}, {"symbols_indexed", 9}, {"languages", {"cpp"}}},
       R"({"success":true,"available":true,"ready":true,"status":"ready","files_indexed":3,"symbols_indexed":9,"mode":"MODE"})"},
      {"ready without files",
       {{"status", "ready"}, {"files_indexed", 0}, {"symbols_indexed", 0}},
       R"({"success":true,"available":true,"ready":false,"status":"ready","files_indexed":0,"symbols_indexed":0,"mode":"MODE"})"},
      {"still indexing",
       {{"status", "indexing"}, {"files_indexed", 100}},
       R"({"success":true,"available":true,"ready":false,"status":"indexing","files_indexed":100,"symbols_indexed":0,"mode":"MODE"})"},
      {"no fields", Json::object(),
       R"({"success":true,"available":true,"ready":false,"status":"unknown","files_indexed":0,"symbols_indexed":0,"mode":"MODE"})"},
      {"not a map", Json::array({1}),
       R"({"success":false,"available":false,"ready":false,"mode":"MODE","error":"Invalid index status response: expected a JSON object"})"},
      {"files_indexed not a number",
       {{"status", "ready"}, {"files_indexed", "3"}},
       R"({"success":false,"available":false,"ready":false,"mode":"MODE","error":"Invalid index status response: 'files_indexed' is not a number"})"},
  };
  // Both doubles get the same answer: program_behaves sets the fake program's output, and
  // daemon_->answer sets the daemon's reply. The CLI mode must make exactly one index-status
  // program call. The daemon mode makes no program call and uses the index_status tool.
  for (const std::string mode : {"cli", "mcp"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " " + mode);
      fresh_round();
      program_behaves({{"answer", row.answer}});
      // The answer is copied into a local first, so the lambda captures its own Json by value
      // rather than reaching into the row.
      const Json answer = row.answer;
      daemon_->answer = [answer](const std::string&, const Json&) { return answer; };
      SondexDiscovery d = record(mode);
      std::string expected = row.expected;
      // Only the first "MODE" is replaced, which is enough because each expected text holds it
      // exactly once.
      expected.replace(expected.find("MODE"), 4, mode);
      EXPECT_EQ(d.check_availability().dump(), expected);
      EXPECT_EQ(program_calls().size(), mode == "cli" ? 1u : 0u);
      if (mode == "cli") {
        EXPECT_EQ(program_calls()[0], (Argv{"bramor-sondex", "query", "index-status"}));
      } else {
        EXPECT_EQ(daemon_->calls.at(0).tool, "index_status");
      }
    }
  }
}

// With the program missing, the report has exactly these five keys in this order, with no status
// or counts. The error text starts with the not-found message.
TEST_F(CatalogueTest, AvailabilityWithoutTheProgram) {
  fs::create_directories(tmp_ / "empty-bin");
  set_path((tmp_ / "empty-bin").string());
  SondexDiscovery d = record("cli");
  const Json report = d.check_availability();
  EXPECT_EQ(::quorvel::testing::keys_of(report),
            (std::vector<std::string>{"success", "available", "ready", "mode", "error"}));
  EXPECT_EQ(report["mode"], "cli");
  EXPECT_EQ(report["available"], false);
  EXPECT_TRUE(starts_with(report["error"].get<std::string>(), "bramor-sondex not found."));
}

// When the daemon client throws, the error message is passed through unchanged and the mode stays
// "mcp". No program is run, so these two calls never switch to the command line.
TEST_F(CatalogueTest, IndexStatusAndAvailabilityNeverFallBack) {
  const std::string refused = "Cannot connect to bramor-sondex daemon at /tmp/x.sock: [Errno 111] Connection refused";
  daemon_->answer = [refused](const std::string&, const Json&) -> Json { throw DaemonClientError(refused); };
  SondexDiscovery d = record("mcp");
  EXPECT_EQ(d.get_index_status(), (Json{{"success", false}, {"error", refused}}));
  EXPECT_EQ(d.check_availability(),
            (Json{{"success", false}, {"available", false}, {"ready", false}, {"mode", "mcp"}, {"error", refused}}));
  EXPECT_EQ(d.effective_mode(), "mcp");
  EXPECT_TRUE(program_calls().empty());
}

// The CLI result keeps the program's stdout, trailing newline included, as raw beside the parsed
// data. The daemon result has data only. In both modes the data equals the answer untouched.
TEST_F(CatalogueTest, IndexStatusIsTheQueryMapUnchanged) {
  program_behaves({{"answer", {{"status", "ready"}}}});
  SondexDiscovery cli = record("cli");
  EXPECT_EQ(cli.get_index_status(),
            (Json{{"success", true}, {"data", {{"status", "ready"}}}, {"raw", "{\"status\":\"ready\"}\n"}}));
  daemon_->answer = [](const std::string&, const Json&) { return Json{{"status", "ready"}}; };
  SondexDiscovery mcp = record("mcp");
  EXPECT_EQ(mcp.get_index_status(), (Json{{"success", true}, {"data", {{"status", "ready"}}}}));
}

}  // namespace
}  // namespace quorvel::core::wayfinder::testing

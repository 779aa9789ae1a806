// enumerate_index against the fake daemon: step order, log lines, result map, statistics and
// the three error answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/log.hpp"
#include "quorvel/core/linkwire/linkwire.hpp"
#include "quorvel/core/linkwire/wire.hpp"
#include "quorvel/core/tallyman/tallyman.hpp"
#include "testing/fake_daemon/fake_daemon.hpp"
#include "testing/fake_daemon/generated_index.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvel::core::tallyman;
using quorvel::Json;
using quorvel::core::linkwire::run_sync;
using quorvel::log::Level;
using quorvel::log::LogCapture;
using quorvel::testing::FakeDaemon;
using quorvel::testing::FixtureIndex;
using quorvel::testing::Reply;

// A discarded Json as fqn leaves the key out entirely, which the daemon's records treat
// differently from an fqn of null.
Json symbol(const char* name, const char* kind, const Json& fqn) {
  Json record{{"name", name}, {"kind", kind}};
  if (!fqn.is_discarded()) record["fqn"] = fqn;
  return record;
}

const Json NO_FQN = Json(Json::value_t::discarded);

// A small index. The "type" symbol stands first in the daemon's list, yet is fetched last.
FixtureIndex small_index() {
  FixtureIndex index;
  // The counts here feed the "Index status" log line; status and health become the stats fields
  // index_status and index_health.
  index.status = Json{{"status", "ready"}, {"files_indexed", 4}, {"symbols_indexed", 6}, {"health", "ok"}};
  index.lists["list_files"] = Json::parse(R"([
      {"path": "src/app/UserService.java", "language": "java"},
      {"path": "src/app/UserServiceTest.java", "language": "java"},
      {"path": "scripts/build.py", "language": "python"},
      {"path": "README.md", "language": "markdown"}])");
  Json symbols = Json::array();
  symbols.push_back(symbol("OrderPayload", "type", "app.OrderPayload"));
  symbols.push_back(symbol("UserService", "class", "app.UserService"));
  symbols.push_back(symbol("OrderService", "class", "app.OrderService"));
  symbols.push_back(symbol("IUserRepository", "interface", "app.IUserRepository"));
  symbols.push_back(symbol("UserRepository", "class", "app.UserRepository"));
  // The repeated fqn makes unique_symbols 5 of the 6 symbols searched.
  symbols.push_back(symbol("UserService", "interface", "app.UserService"));  // the same fqn again
  index.lists["search_symbols"] = std::move(symbols);
  return index;
}

class Enumerate : public ::testing::Test {
 protected:
  quorvel::testing::TempDir repo;
  // The socket sits in each test's own temporary folder, and the fake daemon listens before the
  // test body runs because members initialize in order.
  const std::string address = (repo / "daemon.sock").string();
  std::unique_ptr<FakeDaemon> daemon = FakeDaemon::unix_socket(address, small_index());

  // run_sync drives the asynchronous enumerate_index to its end; only the daemon address is set
  // among the options.
  Json enumerate() { return run_sync(enumerate_index(repo.path(), {.daemon_address = address})); }

  // Renders each request the daemon got as tool name plus one-line JSON arguments, so tests can
  // compare the exact sequence sent.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const auto& request : daemon->requests()) {
      out.push_back(request["params"]["name"].get<std::string>() + " " +
                    quorvel::core::linkwire::write_one_line_json(request["params"]["arguments"]));
    }
    return out;
  }
};

TEST_F(Enumerate, ReadsStatusFilesAndSymbolsInOrderAndSummarises) {
  LogCapture capture;
  // Worked counts for the result: suffixes Service 3 (UserService twice, OrderService), Repository
  // 2, Payload 1; prefixes User 3, Order 2, I 1. Here only patterns counted at least twice reach
  // the suffixes and prefixes lists. README.md adds .md to extensions but neither to source_only
  // nor to the language distribution, and UserServiceTest.java yields the single test pattern.
  const Json result = enumerate();
  // index_status goes out twice, first as the daemon check, then as the status read; files are
  // asked for 200 per page, and symbols 100 per page with query "%", one request per kind in the
  // order class, interface, type.
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "index_status {}",
                         "index_status {}",
                         R"(list_files {"limit": 200, "offset": 0, "include_stats": true})",
                         R"(search_symbols {"query": "%", "limit": 100, "offset": 0, "kind": "class"})",
                         R"(search_symbols {"query": "%", "limit": 100, "offset": 0, "kind": "interface"})",
                         R"(search_symbols {"query": "%", "limit": 100, "offset": 0, "kind": "type"})",
                     }));
  EXPECT_EQ(capture.messages(Level::info, LOGGER_NAME),
            (std::vector<std::string>{"Index status: ready, files=4, symbols=6", "Enumerating all files...",
                                      "Enumerated 4 files", "Fetching all type symbols for pattern discovery...",
                                      "Found 6 total type symbols"}));
  // Per kind: three classes (UserService, OrderService, UserRepository), two interfaces, one type.
  EXPECT_EQ(capture.messages(Level::debug, LOGGER_NAME),
            (std::vector<std::string>{"Kind class: found 3 symbols", "Kind interface: found 2 symbols",
                                      "Kind type: found 1 symbols"}));
  // Class entries first, then interface, then type: "Payload" (type) is counted last.
  EXPECT_EQ(quorvel::dump_json(result), R"({
  "success": true,
  "file_patterns": {
    "extensions": [
      ".java",
      ".md",
      ".py"
    ],
    "source_only": [
      ".java",
      ".py"
    ],
    "languages": {
      "primary": "java",
      "detected": [
        "java",
        "python"
      ],
      "distribution": {
        "java": 2,
        "python": 1
      }
    },
    "test_patterns": [
      "*Test.java"
    ],
    "test_file_count": 1
  },
  "component_patterns": {
    "suffixes": [
      "Service",
      "Repository"
    ],
    "prefixes": [
      "User",
      "Order"
    ],
    "suffix_counts": {
      "Service": 3,
      "Repository": 2,
      "Payload": 1
    },
    "prefix_counts": {
      "User": 3,
      "Order": 2,
      "I": 1
    },
    "total_analyzed": 6
  },
  "stats": {
    "total_files": 4,
    "symbols_searched": 6,
    "unique_symbols": 5,
    "extension_count": 3,
    "language_count": 2,
    "index_status": "ready",
    "index_health": "ok"
  }
})");
}

TEST_F(Enumerate, EmptyIndexSucceedsWithZeros) {
  FixtureIndex empty;
  // A status with only "status" reads its counts as 0 and its health as null.
  empty.status = Json{{"status", "empty"}};
  empty.lists["list_files"] = Json::array();
  empty.lists["search_symbols"] = Json::array();
  daemon->set_index(empty);
  LogCapture capture;
  const Json result = enumerate();
  ASSERT_EQ(result["success"], true) << result.dump();
  EXPECT_EQ(result["stats"].dump(),
            R"({"total_files":0,"symbols_searched":0,"unique_symbols":0,"extension_count":0,"language_count":0,)"
            R"("index_status":"empty","index_health":null})");
  EXPECT_EQ(result["file_patterns"]["languages"]["primary"], "unknown");
  // With no files the test patterns are the five fallback globs.
  EXPECT_EQ(result["file_patterns"]["test_patterns"].size(), 5u);
  EXPECT_EQ(result["component_patterns"]["total_analyzed"], 0);
  EXPECT_EQ(capture.messages(Level::info, LOGGER_NAME).front(), "Index status: empty, files=0, symbols=0");
}

TEST_F(Enumerate, UniqueSymbolsCountMissingAsOneAndNullAsAnother) {
  FixtureIndex index = small_index();
  Json symbols = Json::array();
  symbols.push_back(symbol("AlphaOne", "class", NO_FQN));
  symbols.push_back(symbol("AlphaTwo", "class", NO_FQN));
  symbols.push_back(symbol("AlphaThree", "class", ""));  // the same as a missing fqn
  symbols.push_back(symbol("AlphaFour", "class", nullptr));
  symbols.push_back(symbol("AlphaFive", "class", "x.AlphaFive"));
  index.lists["search_symbols"] = std::move(symbols);
  daemon->set_index(index);
  const Json stats = enumerate()["stats"];
  EXPECT_EQ(stats["symbols_searched"], 5);
  // Five searched, three unique: the missing and the empty fqn share one key, null is a second,
  // and x.AlphaFive a third.
  EXPECT_EQ(stats["unique_symbols"], 3);
}

TEST_F(Enumerate, NoDaemonMeansNotRunning) {
  const char* NOT_RUNNING =
      R"({"success":false,"error":"bramor-sondex daemon not running. Start with: bramor-sondex daemon start"})";
  // Without a daemon the check fails before any info line is logged.
  daemon.reset();
  LogCapture capture;
  EXPECT_EQ(enumerate().dump(), NOT_RUNNING);
  EXPECT_TRUE(capture.messages(Level::info, LOGGER_NAME).empty());
  // A status answer without "status" is no running daemon either.
  daemon = FakeDaemon::unix_socket(address, small_index());
  // A queued answer without "status" fails the check; a single connection shows that nothing is
  // sent after it.
  daemon->push(Reply::answer(Json{{"files_indexed", 3}}));
  EXPECT_EQ(enumerate().dump(), NOT_RUNNING);
  EXPECT_EQ(daemon->connections(), 1u);
}

TEST_F(Enumerate, ClientErrorsAfterTheCheckAreMcpErrors) {
  // The daemon goes away right after answering the check.
  const fs::path socket = daemon->address();
  // The first request, the check, removes the socket file, so the check is answered but the next
  // connection fails; the connect failure comes back under the MCP error prefix and logs no error
  // line.
  daemon->set_handler([socket](const Json&) -> std::optional<std::string> {
    fs::remove(socket);
    return std::nullopt;
  });
  LogCapture capture;
  const Json gone = enumerate();
  EXPECT_EQ(gone["success"], false);
  EXPECT_EQ(gone["error"].get<std::string>().rfind(
                "MCP error during enumeration: Cannot connect to bramor-sondex daemon at " + socket.string(), 0),
            0u)
      << gone.dump();
  EXPECT_TRUE(capture.messages(Level::error, LOGGER_NAME).empty());

  daemon = FakeDaemon::unix_socket(socket, small_index());
  for (int i = 0; i < 4; ++i) daemon->push(Reply{});  // check, status, files, class symbols
  // The fifth request, for interface symbols, gets a tool error, which is reported under the same
  // prefix.
  daemon->push(Reply::tool_error("index is rebuilding"));
  EXPECT_EQ(enumerate().dump(),
            R"({"success":false,"error":"MCP error during enumeration: Tool error: index is rebuilding"})");
}

TEST_F(Enumerate, OtherFailuresAreUnexpectedErrorsAndLogged) {
  struct Row {
    const char* name;
    std::vector<Reply> replies;  // after the daemon check
    const char* error;
  };
  const auto answer = [](const char* json) { return Reply::answer(Json::parse(json)); };
  // Each row becomes "Unexpected error: " plus the shape message, with texts shown in single
  // quotes, and exactly one error log line.
  const std::vector<Row> rows = {
      {"status answer is not a map",
       {answer(R"(["status"])")},
       "Unexpected error: Index status answer is not a map: ['status']"},
      {"status count is a text",
       {answer(R"({"status": "ready", "files_indexed": "many"})")},
       "Unexpected error: Index status \"files_indexed\" is not a number: 'many'"},
      {"file entry is not a map",
       {Reply{}, answer(R"({"files": ["src/a.py"], "has_more": false})")},
       "Unexpected error: File entry is not a map: 'src/a.py'"},
      {"page list is a text",
       {Reply{}, answer(R"({"files": "src/a.py", "has_more": false})")},
       "Unexpected error: list_files answer's \"files\" is not a list: 'src/a.py'"},
      {"symbol name is a number",
       {Reply{}, Reply{}, answer(R"({"symbols": [{"name": 42, "fqn": "x"}], "has_more": false})")},
       "Unexpected error: Symbol name is not a text: 42"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Replies are used in queue order: the check first, then the row's replies, whose leading
    // Reply{} entries let earlier steps pass.
    daemon->push(Reply{});  // the daemon check
    for (const auto& reply : row.replies) daemon->push(reply);
    LogCapture capture;
    EXPECT_EQ(enumerate().dump(), Json({{"success", false}, {"error", row.error}}).dump());
    const auto errors = capture.messages(Level::error, LOGGER_NAME);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Unexpected error during enumeration\nquorvel::", 0), 0u) << errors[0];
  }
}

TEST_F(Enumerate, EndlessEmptyPagesEndAsAnUnexpectedError) {
  // Every list_files page is empty yet says has_more, so paging stops after 1000 such pages:
  // offsets 0, 200, … up to 999 × 200 = 199800.
  daemon->set_handler([](const Json& request) -> std::optional<std::string> {
    if (request["params"]["name"] != "list_files") return std::nullopt;
    return quorvel::testing::tool_reply(request, Json{{"files", Json::array()}, {"has_more", true}}).dump();
  });
  EXPECT_EQ(enumerate().dump(),
            R"({"success":false,"error":"Unexpected error: list_files: the daemon sent 1000 empty pages in a row )"
            R"(that still say has_more (last offset 199800); stopped paging"})");
}

TEST_F(Enumerate, FailuresOfTheCheckThatAreNoClientErrorsPass) {
  // Invalid JSON on the check is no client error, so JsonSyntaxError leaves enumerate_index
  // instead of becoming a result map.
  daemon->push(Reply::with_fault(quorvel::testing::Fault::invalid_json));
  EXPECT_THROW(enumerate(), quorvel::JsonSyntaxError);
}

TEST_F(Enumerate, GeneratedIndexIsReadWhole) {
  // 1000 files span five pages of 200, so every has_more answer must be followed.
  daemon->set_index(quorvel::testing::generated_index(1'000, 450));
  const Json result = enumerate();
  ASSERT_EQ(result["success"], true) << result.dump();
  EXPECT_EQ(result["stats"]["total_files"], 1000);
  EXPECT_EQ(result["stats"]["symbols_searched"], 450);
  // 450 symbols with every 50th a repeat give nine repeats: 450 − 9 = 441.
  EXPECT_EQ(result["stats"]["unique_symbols"], 441);  // every 50th repeats the fqn before it
  EXPECT_EQ(result["component_patterns"]["total_analyzed"], 450);
}

}  // namespace

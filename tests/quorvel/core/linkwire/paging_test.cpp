// Status probe and whole-list paging: offsets, page sizes, stop rules, log lines, failures.
#include "quorvel/base/errors.hpp"
#include "quorvel/base/log.hpp"
#include "quorvel/core/linkwire/wire.hpp"
#include "test_support.hpp"

namespace linkwire_test {
namespace {

using quorvel::log::Level;
using quorvel::log::LogCapture;

// Each test gets a fake daemon serving 450 files. The helper methods read back the daemon's
// received requests in order, so tests can check the offsets and options each page asked for.
class Paging : public ::testing::Test {
 protected:
  TempDir temp;
  std::unique_ptr<FakeDaemon> daemon = FakeDaemon::unix_socket(temp.path() / "d.sock", FixtureIndex::with_files(450));
  MCPClient client = client_for(daemon->address());

  std::vector<Json> arguments() const {
    std::vector<Json> out;
    for (const auto& request : daemon->requests()) out.push_back(request["params"]["arguments"]);
    return out;
  }
  std::vector<std::int64_t> offsets() const {
    std::vector<std::int64_t> out;
    for (const auto& args : arguments()) out.push_back(args["offset"].get<std::int64_t>());
    return out;
  }
};

// Every page claims a total_count of 999, which is only ever logged. has_more is left out when
// ABSENT is passed.
Json files_page(int count, const Json& has_more, int start = 0) {
  Json files = Json::array();
  for (int i = 0; i < count; ++i) files.push_back(Json{{"path", "f" + std::to_string(start + i)}});
  Json answer{{"files", files}, {"total_count", 999}};
  if (!has_more.is_discarded()) answer["has_more"] = has_more;
  return answer;
}

// A discarded value marks "no key", since null is itself a has_more value the rows test.
const Json ABSENT = Json(Json::value_t::discarded);

TEST_F(Paging, DefaultPageSizeFetchesEverythingInOrder) {
  LogCapture capture;
  const Json files = run_sync(client.list_files_all(Json{{"include_stats", true}}));
  ASSERT_EQ(files.size(), 450u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_EQ(files[i]["path"], "src/pkg" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".py");
  }
  // The default page size of 200 gives three pages for 450 files, the last one holding 50.
  EXPECT_EQ(offsets(), (std::vector<std::int64_t>{0, 200, 400}));
  // The arguments go out as limit and offset first, then the caller's options.
  EXPECT_EQ(write_one_line_json(arguments()[1]), R"({"limit": 200, "offset": 200, "include_stats": true})");
  EXPECT_EQ(capture.messages(Level::debug, LOGGER_NAME),
            (std::vector<std::string>{"list_files: got 200 files (offset=0, total=450, has_more=True)",
                                      "list_files: got 200 files (offset=200, total=450, has_more=True)",
                                      "list_files: got 50 files (offset=400, total=450, has_more=False)"}));
  // Each page is one call, so three pages leave the request counter at 3.
  EXPECT_EQ(client._request_id, 3);
}

TEST_F(Paging, CallerLimitIsThePageSizeAndNeverAnOption) {
  const Json files = run_sync(client.list_files_all(Json{{"limit", 50}, {"path", "src/pkg0/"}}));
  EXPECT_EQ(files.size(), 100u);
  // A limit of 50 makes it the page size: the 100 files under src/pkg0/ take offsets 0 and 50, and
  // limit is not also sent as an option.
  EXPECT_EQ(offsets(), (std::vector<std::int64_t>{0, 50}));
  for (const auto& args : arguments()) {
    EXPECT_EQ(write_one_line_json(args).substr(0, 12), R"({"limit": 50)");
    EXPECT_EQ(args.size(), 3u);  // limit, offset, path
  }
  // A caller's offset cannot hold the paging in place.
  daemon = FakeDaemon::unix_socket(temp.path() / "e.sock", FixtureIndex::with_files(30));
  MCPClient other = client_for(daemon->address());
  EXPECT_EQ(run_sync(other.list_files_all(Json{{"limit", 10}, {"offset", 5}})).size(), 30u);
  // The caller's offset of 5 is dropped, and paging starts at 0 and steps by 10.
  EXPECT_EQ(offsets(), (std::vector<std::int64_t>{0, 10, 20}));
}

TEST_F(Paging, SymbolSearchSendsQueryFirst) {
  LogCapture capture;
  daemon->set_index(FixtureIndex::sample());
  const Json symbols = run_sync(client.search_symbols_all("%Controller", Json{{"kind", "class"}}));
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_EQ(symbols[0]["name"], "UserController");
  EXPECT_EQ(write_one_line_json(arguments()[0]),
            R"({"query": "%Controller", "limit": 100, "offset": 0, "kind": "class"})");
  EXPECT_EQ(
      capture.messages(Level::debug, LOGGER_NAME),
      (std::vector<std::string>{"search_symbols(%Controller): got 2 symbols (offset=0, total=2, has_more=False)"}));
}

TEST_F(Paging, StopRules) {
  struct Row {
    const char* name;
    std::vector<Json> pages;
    std::vector<std::int64_t> offsets;
    std::size_t items;
  };
  // The next offset always grows by the page size, not by the items received: 150 items with
  // has_more lead to offset 200. has_more counts when it is truthy, so 1 or a non-empty text goes
  // on, while 0, null, an empty text or no key stops. An empty answer stops with no items.
  const std::vector<Row> rows = {
      {"short page with has_more moves by the page size",
       {files_page(150, true), files_page(10, false)},
       {0, 200},
       160},
      {"empty page with has_more goes on", {files_page(0, true), files_page(3, false)}, {0, 200}, 3},
      {"no has_more ends", {files_page(5, ABSENT), files_page(1, false)}, {0}, 5},
      {"an empty answer ends with no items", {Json::object(), files_page(1, false)}, {0}, 0},
      {"has_more 1", {files_page(1, 1), files_page(1, false)}, {0, 200}, 2},
      {"has_more non-empty text", {files_page(1, "yes"), files_page(1, false)}, {0, 200}, 2},
      {"has_more 0", {files_page(1, 0), files_page(1, false)}, {0}, 1},
      {"has_more null", {files_page(1, nullptr), files_page(1, false)}, {0}, 1},
      {"has_more empty text", {files_page(1, ""), files_page(1, false)}, {0}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Replacing the member daemon makes offsets() read this row's requests only.
    daemon = FakeDaemon::unix_socket(temp.path() / "s.sock");
    MCPClient row_client = client_for(daemon->address());
    for (const auto& page : row.pages) daemon->push(Reply::answer(page));
    EXPECT_EQ(run_sync(row_client.list_files_all()).size(), row.items);
    EXPECT_EQ(offsets(), row.offsets);
  }
}

TEST_F(Paging, MissingTotalLogsZero) {
  LogCapture capture;
  daemon->push(Reply::answer(Json{{"files", Json::array({1})}}));
  run_sync(client.list_files_all());
  EXPECT_EQ(capture.messages(Level::debug, LOGGER_NAME),
            (std::vector<std::string>{"list_files: got 1 files (offset=0, total=0, has_more=None)"}));
}

TEST_F(Paging, AFailingPageFailsTheWholeCall) {
  daemon->push(Reply::answer(files_page(200, true)));
  daemon->push(Reply::answer(files_page(200, true, 200)));
  daemon->push(Reply::with_fault(Fault::stall));
  // A short timeout makes the stalled third page fail quickly.
  client._transport.read_write_timeout = 0.3;
  EXPECT_EQ(error_text<MCPConnectionError>([&] { run_sync(client.list_files_all()); }),
            "Connection to bramor-sondex daemon timed out at " + daemon->address());
  // Two good pages were fetched before the failure, but the caller gets only the error, never the
  // 400 files.
  EXPECT_EQ(offsets(), (std::vector<std::int64_t>{0, 200, 400}));

  daemon->push(Reply::answer(Json::array({1})));
  // An answer that is a list, not an object, raises a TypeError.
  EXPECT_THROW(run_sync(client.list_files_all()), quorvel::TypeError);
  daemon->push(Reply::tool_error("index busy"));
  EXPECT_EQ(error_text<MCPToolError>([&] { run_sync(client.search_symbols_all("%")); }), "Tool error: index busy");
}

TEST_F(Paging, DaemonRunningProbe) {
  struct Row {
    const char* name;
    std::optional<Reply> reply;
    bool expected;
  };
  // The probe is true when the answer holds "status" in any form: as a key (even with a null
  // value), as an element of a list, or within a text. An empty object, a tool or RPC error, a
  // stall, or no socket gives false.
  const std::vector<Row> rows = {
      {"status with null", Reply::answer(Json{{"status", nullptr}}), true},
      {"fixture status", std::nullopt, true},
      {"empty answer", Reply::answer(Json::object()), false},
      {"tool error", Reply::tool_error("down"), false},
      {"rpc error", Reply::rpc_error("down"), false},
      {"list holding status", Reply::answer(Json::array({"status"})), true},
      {"text containing status", Reply::answer("no status here"), true},
      {"stalled daemon", Reply::with_fault(Fault::stall), false},
  };
  client._transport.read_write_timeout = 0.3;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.reply) daemon->push(*row.reply);
    EXPECT_EQ(run_sync(client.is_daemon_running()), row.expected);
  }
  MCPClient absent = client_for((temp.path() / "none.sock").string());
  EXPECT_FALSE(run_sync(absent.is_daemon_running()));

  // Failures that are not client errors reach the caller.
  daemon->push(Reply::with_fault(Fault::invalid_json));
  // Malformed JSON and a plain number are not client errors, so they escape the probe rather than
  // turn into false.
  EXPECT_THROW(run_sync(client.is_daemon_running()), quorvel::JsonSyntaxError);
  daemon->push(Reply::answer(42));
  EXPECT_THROW(run_sync(client.is_daemon_running()), quorvel::TypeError);
}

TEST_F(Paging, IndexStatusIsTheAnswerUnchanged) {
  EXPECT_EQ(run_sync(client.get_index_status()),
            (Json{{"status", "ready"}, {"files_indexed", 450}, {"symbols_indexed", 0}}));
  daemon->push(Reply::tool_error("no index"));
  EXPECT_THROW(run_sync(client.get_index_status()), MCPToolError);
  // The status call sends index_status with empty arguments even when the reply is a tool error.
  EXPECT_EQ(daemon->requests().back()["params"], (Json{{"name", "index_status"}, {"arguments", Json::object()}}));
}

}  // namespace
}  // namespace linkwire_test

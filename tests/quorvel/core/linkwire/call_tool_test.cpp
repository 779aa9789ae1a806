// call_tool: the request it builds, and how each shape of reply comes back.
#include "quorvel/base/errors.hpp"
#include "test_support.hpp"

namespace linkwire_test {
namespace {

// The text is a Json rather than a string, so rows can send a number where text should be.
Json text_item(const Json& text) { return Json{{"type", "text"}, {"text", text}}; }
// The reply id 99 never matches the request's id; the answers test shows that replies are not
// matched by id.
Json with_result(const Json& result) { return Json{{"id", 99}, {"result", result}}; }

TEST(CallTool, ToolErrorsCarryTheirMessages) {
  struct Row {
    const char* name;
    Json reply;
    std::string message;
  };
  // An "error" key wins even when null or beside a result, and its value is shown in Python form
  // (None, single quotes). A truthy isError, even the text "yes", reports the first item's text;
  // missing content or a missing text gives "Unknown error", while an empty text stays empty.
  const std::vector<Row> rows = {
      {"error null", Json{{"error", nullptr}}, "MCP error: None"},
      {"error text", Json{{"error", "boom"}, {"result", Json::object()}}, "MCP error: boom"},
      {"error object", Json{{"error", Json{{"code", -32601}, {"message", "no such tool"}}}},
       "MCP error: {'code': -32601, 'message': 'no such tool'}"},
      {"isError, no content", with_result(Json{{"isError", true}, {"content", Json::array()}}),
       "Tool error: Unknown error"},
      {"isError, content missing", with_result(Json{{"isError", true}}), "Tool error: Unknown error"},
      {"isError, item without text",
       with_result(Json{{"isError", true}, {"content", Json::array({Json{{"type", "text"}}})}}),
       "Tool error: Unknown error"},
      {"isError, empty text", with_result(Json{{"isError", true}, {"content", Json::array({text_item("")})}}),
       "Tool error: "},
      {"isError, text", with_result(Json{{"isError", true}, {"content", Json::array({text_item("index locked")})}}),
       "Tool error: index locked"},
      {"isError as a non-empty text", with_result(Json{{"isError", "yes"}, {"content", Json::array({text_item("x")})}}),
       "Tool error: x"},
  };
  TempDir temp;
  auto daemon = FakeDaemon::unix_socket(temp.path() / "d.sock");
  MCPClient client = client_for(daemon->address());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // One reply is queued per call, so each row's call reads its own row's reply.
    daemon->push(Reply::raw(row.reply));
    EXPECT_EQ(error_text<MCPToolError>([&] { run_sync(client.call_tool("index_status")); }), row.message);
  }
}

TEST(CallTool, AnswersOfEveryShape) {
  struct Row {
    const char* name;
    Json reply;
    Json expected;
  };
  // A falsy or absent isError with no usable content gives {}. Only the first item is read, so an
  // image item hides the text after it. Any JSON in the text is returned as parsed, a list or a
  // number included.
  const std::vector<Row> rows = {
      {"isError false, empty content", with_result(Json{{"isError", false}, {"content", Json::array()}}),
       Json::object()},
      {"isError 0, content missing", with_result(Json{{"isError", 0}}), Json::object()},
      {"no result", Json{{"jsonrpc", "2.0"}}, Json::object()},
      {"first item of another type",
       with_result(Json{{"content", Json::array({Json{{"type", "image"}}, text_item("[1]")})}}), Json::object()},
      {"text holding a list", with_result(Json{{"content", Json::array({text_item("[1, 2]")})}}), Json::array({1, 2})},
      {"text holding a map", with_result(Json{{"content", Json::array({text_item(R"({"status": "ready"})")})}}),
       Json{{"status", "ready"}}},
      {"reply id differs", Json{{"id", 12345}, {"result", Json{{"content", Json::array({text_item("7")})}}}}, Json(7)},
  };
  TempDir temp;
  auto daemon = FakeDaemon::unix_socket(temp.path() / "d.sock");
  MCPClient client = client_for(daemon->address());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    daemon->push(Reply::raw(row.reply));
    EXPECT_EQ(run_sync(client.call_tool("index_status")), row.expected);
  }
}

TEST(CallTool, RepliesOfTheWrongShapeAreNoClientErrors) {
  struct Row {
    const char* name;
    Json reply;
  };
  // Each reply is malformed somewhere along the path from reply to result to content, first item
  // and text. Each must raise, but not as an MCPClientError.
  const std::vector<Row> rows = {
      {"reply is a list", Json::array({1})},
      {"reply is null", Json()},
      {"result null", Json{{"result", nullptr}}},
      {"content not a list", with_result(Json{{"content", "abc"}})},
      {"first item not a map", with_result(Json{{"content", Json::array({"text"})}})},
      {"text item without text", with_result(Json{{"content", Json::array({Json{{"type", "text"}}})}})},
      {"text not a text", with_result(Json{{"content", Json::array({text_item(5)})}})},
      {"text not JSON", with_result(Json{{"content", Json::array({text_item("not json")})}})},
  };
  TempDir temp;
  auto daemon = FakeDaemon::unix_socket(temp.path() / "d.sock");
  MCPClient client = client_for(daemon->address());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    daemon->push(Reply::raw(row.reply));
    // The loop fails the test when no exception is thrown or when the one thrown is a client
    // error; any other exception counts as a pass.
    try {
      run_sync(client.call_tool("index_status"));
      ADD_FAILURE() << "no exception";
    } catch (const MCPClientError& error) {
      ADD_FAILURE() << "client error: " << error.what();
    } catch (const std::exception&) {
    }
  }
  // The tool text that is not JSON fails with the JSON reader's error.
  daemon->push(Reply::raw(with_result(Json{{"content", Json::array({text_item("{")})}})));
  EXPECT_THROW(run_sync(client.call_tool("index_status")), quorvel::JsonSyntaxError);
}

TEST(CallTool, RequestIdsCountPerClientAndFailedCallsUseThem) {
  TempDir temp;
  auto daemon = FakeDaemon::unix_socket(temp.path() / "d.sock");
  MCPClient client = client_for(daemon->address());
  run_sync(client.call_tool("index_status"));
  run_sync(client.call_tool("list_files", Json::object()));

  // A client whose daemon starts only after its first call.
  const fs::path late_address = temp.path() / "late.sock";
  MCPClient early = client_for(late_address.string());
  // The failed connection has still used request id 1.
  EXPECT_THROW(run_sync(early.call_tool("index_status")), MCPConnectionError);
  EXPECT_EQ(early._request_id, 1);
  auto late = FakeDaemon::unix_socket(late_address);
  run_sync(early.call_tool("index_status", Json()));  // null params go out as {}

  const auto requests = daemon->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["id"], 1);
  EXPECT_EQ(requests[1]["id"], 2);
  EXPECT_EQ(requests[1]["params"], (Json{{"name", "list_files"}, {"arguments", Json::object()}}));
  const auto late_requests = late->requests();
  ASSERT_EQ(late_requests.size(), 1u);
  // The late daemon sees id 2 because the failed call consumed 1, so ids count calls made, not
  // replies received.
  EXPECT_EQ(late_requests[0]["id"], 2);
  EXPECT_EQ(late_requests[0]["params"]["arguments"], Json::object());
}

}  // namespace
}  // namespace linkwire_test

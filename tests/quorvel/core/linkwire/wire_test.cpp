// The bytes on the wire: the request frame as the daemon receives it, and the one-line writer.
#include "quorvel/core/linkwire/wire.hpp"

#include "test_support.hpp"

namespace linkwire_test {
namespace {

TEST(Wire, IndexStatusRequestIsTheWorkedExample) {
  TempDir temp;
  auto daemon = FakeDaemon::unix_socket(temp.path() / "d.sock");
  MCPClient client = client_for(daemon->address());
  run_sync(client.call_tool("index_status"));

  // The one-line form puts a space after each ":" and ","; keys stay in insertion order, and the
  // first request of a client has id 1.
  const std::string expected_body =
      R"({"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "index_status", "arguments": {}}})";
  ASSERT_EQ(expected_body.size(), 104u);
  ASSERT_EQ(daemon->raw_requests().size(), 1u);
  // The fake daemon keeps every frame byte for byte: a four-byte big-endian length header (104, as
  // asserted above) followed by the body.
  EXPECT_EQ(daemon->raw_requests()[0], std::string("\x00\x00\x00\x68", 4) + expected_body);
}

TEST(Wire, NonAsciiArgumentsAreEscapedAndCountedAsEscaped) {
  TempDir temp;
  auto daemon = FakeDaemon::unix_socket(temp.path() / "d.sock");
  MCPClient client = client_for(daemon->address());
  // e acute, a CJK character and one beyond U+FFFF (a surrogate pair).
  run_sync(client.call_tool("search_symbols", Json{{"query", "caf\u00e9 \u4e2d \U0001F600"}}));

  const std::string body =
      R"({"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "search_symbols", )"
      R"("arguments": {"query": "caf\u00e9 \u4e2d \ud83d\ude00"}}})";
  const std::string frame = daemon->raw_requests().at(0);
  EXPECT_EQ(frame.substr(4), body);
  EXPECT_EQ(decode_header(frame.data()), body.size());
}

TEST(Wire, OneLineWriter) {
  struct Row {
    const char* name;
    Json value;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"empty containers", Json{{"a", Json::object()}, {"b", Json::array()}}, R"({"a": {}, "b": []})"},
      {"list separators", Json::array({1, "x", nullptr, true, false}), R"([1, "x", null, true, false])"},
      {"insertion order kept", Json{{"z", 1}, {"a", Json{{"y", 2}, {"b", 3}}}}, R"({"z": 1, "a": {"y": 2, "b": 3}})"},
      {"escapes", Json("q\"\\\n\t\x01\x7f/"), R"("q\"\\\n\t\u0001\u007f/")"},
      {"numbers", Json::array({-3, 2.5, 1.0, 18446744073709551615ull}), "[-3, 2.5, 1.0, 18446744073709551615]"},
      {"non-ascii key", Json{{"\u00e9", 1}}, R"({"\u00e9": 1})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(write_one_line_json(row.value), row.expected);
  }
  // A text that is not UTF-8 has no JSON form: the library's own error, not a client error.
  EXPECT_THROW(write_one_line_json(Json("\xff")), nlohmann::json::type_error);
}

TEST(Wire, HeaderIsBigEndian) {
  // 0x01020304 comes out with its most significant byte first.
  const auto header = encode_header(0x01020304u);
  EXPECT_EQ(std::string(header.data(), 4), std::string("\x01\x02\x03\x04", 4));
  EXPECT_EQ(decode_header("\xff\xff\xff\xff"), 4294967295u);
  EXPECT_EQ(decode_header(std::string("\x00\x00\x00\x68", 4).data()), 104u);
}

TEST(Wire, RequestWithoutJsonFormFailsUnchangedAfterConnecting) {
  TempDir temp;
  auto daemon = FakeDaemon::unix_socket(temp.path() / "d.sock");
  MCPClient client = client_for(daemon->address());
  // The lone lead byte is invalid UTF-8, so serialising fails with the library's type_error passed
  // on unwrapped; _request_id is checked to be 1 after the failed call.
  EXPECT_THROW(run_sync(client.call_tool("list_files", Json{{"pattern", "\xc3"}})), nlohmann::json::type_error);
  EXPECT_EQ(client._request_id, 1);
}

}  // namespace
}  // namespace linkwire_test

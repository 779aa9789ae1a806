// A fake bramor-sondex daemon for tests and benchmarks: it listens on a Unix socket (at the
// path the client derives for a repository, or any path) or on loopback TCP, speaks the daemon
// wire protocol (4-byte big-endian length, then a UTF-8 JSON body; one request and one reply
// per connection), records every request, and answers "tools/call" requests from a fixture
// index, or as scripted: stall, close early, cut a frame short, send invalid UTF-8 or JSON,
// announce a huge length, report tool errors, or return any answer or page you give it.
//
// It runs on one thread of the test process and serves connections one after another.
//
//   auto daemon = FakeDaemon::unix_socket(temp_dir / "d.sock");   // or FakeDaemon::tcp()
//   MCPClient client = client_at(daemon->address());  // or linkwire_client_at for the scans
// or, to be found where a client derives the address of a project folder (as the built tool
// does; the hash of a fresh temporary folder keeps the path unique):
//   auto daemon = FakeDaemon::unix_socket(MCPClient(project_dir)._socket_path);
//   daemon->push(Reply::tool_error("boom"));      // the next connection gets this
//   daemon->push(Reply::with_fault(Fault::stall)); // and the one after that stalls
//   ...                                            // later connections: the fixture answers
//   daemon->requests();                            // parsed request bodies, in order
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quorvel/base/json.hpp"

namespace quorvel::testing {

// What the daemon does with one connection.
enum class Fault {
  none,               // read the request and answer it (scripted reply, handler or fixture)
  close_on_accept,    // close at once without reading (a writer then sees a broken pipe)
  stall_before_read,  // accept, read nothing, answer nothing, until the client hangs up
  stall,              // read the request, answer nothing, until the client hangs up
  close_early,        // read the request and close without answering
  cut_frame,          // announce the full reply, send its first half, close
  invalid_utf8,       // a well-framed body that is not UTF-8
  invalid_json,       // a well-framed UTF-8 body that is not JSON
  huge_length,        // announce 4,294,967,295 body bytes, send 10, close
  stall_in_body,      // announce the full reply, send its first half, then nothing until the client hangs up
};

// One scripted reply, used by exactly one connection (FakeDaemon::push). When `fault` is none,
// the first of `frame`, `body`, `response`, `tool_answer` that is set is sent; with none set,
// the handler or the fixture answers.
struct Reply {
  Fault fault = Fault::none;
  std::optional<std::string> frame;  // bytes sent as they are (header included)
  std::optional<std::string> body;   // bytes sent behind a header that counts them
  std::optional<Json> response;      // a whole reply value; a map with "jsonrpc" gets the request's id
  std::optional<Json> tool_answer;   // wrapped as the text of the result's one content item

  static Reply with_fault(Fault fault);
  // {"jsonrpc": "2.0", "id": <request id>, "result": {"content": [{"type": "text",
  //  "text": <answer as compact JSON>}]}}: what call_tool returns as `answer`.
  static Reply answer(const Json& answer);
  // A result flagged "isError" whose first content item has the text `text`.
  static Reply tool_error(const std::string& text);
  // A reply with an "error" member.
  static Reply rpc_error(const Json& error);
  // Any reply value, sent as compact JSON (UTF-8, not escaped).
  static Reply raw(const Json& response);
  // Any body bytes, framed with their length.
  static Reply raw_body(std::string body);
};

// What the fixture answers. Paged tools take "limit" (default 500) and "offset" (default 0)
// and answer {<list key>: items[offset, offset + limit), "total_count": n, "has_more": bool};
// list_files filters by "path" (prefix), "component" (equal) and "pattern" (glob on the path);
// search_symbols by "query" ("%" any run of characters, matched against "name") and "kind".
// Unpaged tools answer answers[tool]; get_file_symbols keeps only the symbols of "path".
// An unknown tool is a tool error "Unknown tool: <name>".
struct FixtureIndex {
  Json status = Json::object();         // the "index_status" answer
  std::map<std::string, Json> lists;    // paged tool name -> all items (a JSON list)
  std::map<std::string, Json> answers;  // unpaged tool name -> answer

  // A small index of a Java/Python project: files, symbols, components and one answer for every
  // tool of the query catalogue.
  static FixtureIndex sample();
  // `count` files named "src/pkg<k>/file<i>.py" (k = i / 100), each with "path", "language"
  // "python" and "symbol_count" i % 7; status ready.
  static FixtureIndex with_files(std::size_t count);
};

// The list key of each paged daemon tool ("list_files" -> "files", ...); empty when unpaged.
std::string list_key_of(const std::string& tool);

// Answers one request from the index as the fixture does (exposed for prepared frames).
Json fixture_answer(const FixtureIndex& index, const Json& request);

// The reply value for a request and a tool answer (see Reply::answer).
Json tool_reply(const Json& request, const Json& answer);

// A frame: header plus body.
std::string make_frame(const std::string& body);

struct DaemonOptions {
  // false: never accept; on TCP the backlog is filled so that a connect hangs.
  bool accept_connections = true;
};

class FakeDaemon {
 public:
  using Options = DaemonOptions;
  // Replaces the fixture for requests without a scripted reply; returns the reply body bytes,
  // or nothing to let the fixture answer. Runs on the daemon's thread.
  using Handler = std::function<std::optional<std::string>(const Json& request)>;

  // Listens at `path` (removed first when it exists, removed again when the daemon stops).
  static std::unique_ptr<FakeDaemon> unix_socket(const std::filesystem::path& path,
                                                 FixtureIndex index = FixtureIndex::sample(), Options options = {});
  // Listens on 127.0.0.1 at `port` (0: any free port).
  static std::unique_ptr<FakeDaemon> tcp(FixtureIndex index = FixtureIndex::sample(), std::uint16_t port = 0,
                                         Options options = {});

  ~FakeDaemon();  // stops the thread; a stalled connection is dropped
  FakeDaemon(const FakeDaemon&) = delete;
  FakeDaemon& operator=(const FakeDaemon&) = delete;

  // The socket path, or "tcp://127.0.0.1:<port>": the address to give client_at.
  std::string address() const;
  std::uint16_t port() const { return port_; }

  void push(Reply reply);  // scripts the next unscripted connection
  void set_handler(Handler handler);
  void set_index(FixtureIndex index);

  std::vector<Json> requests() const;             // parsed bodies (a text when not JSON)
  std::vector<std::string> raw_requests() const;  // whole request frames, header included
  std::size_t connections() const;                // connections accepted so far

 private:
  FakeDaemon(int listen_fd, std::string address, std::filesystem::path socket_path, std::uint16_t port,
             FixtureIndex index, Options options);
  void run();
  void serve(int connection);
  bool read_exact(int fd, char* data, std::size_t size);
  void wait_until_hung_up(int fd);
  std::string answer_body(const Reply& reply, const Json& request);

  int listen_fd_;
  int wake_read_ = -1;
  int wake_write_ = -1;
  int filler_fd_ = -1;
  std::string address_;
  std::filesystem::path socket_path_;
  std::uint64_t socket_inode_ = 0;  // removed on stop only while the path is still ours
  std::uint16_t port_;
  Options options_;
  mutable std::mutex mutex_;
  FixtureIndex index_;
  Handler handler_;
  std::deque<Reply> script_;
  std::vector<Json> requests_;
  std::vector<std::string> raw_requests_;
  std::size_t connections_ = 0;
  std::thread thread_;
};

}  // namespace quorvel::testing

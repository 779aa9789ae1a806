// The daemon client of the code-index tool bramor-sondex: works out the daemon's local
// address from the repository alone, sends each tool call as one framed JSON-RPC 2.0
// "tools/call" request over a fresh connection, and unwraps the tool's answer.
// Used by the discovery layer (one short event loop per request, through run_sync) and by
// the index enumerator (awaited inside its caller's event loop).
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "quorvel/base/json.hpp"

namespace quorvel::core::linkwire {

// ---------------------------------------------------------------------------------------------
// Module constants.

// Layout of the frame length header: one unsigned 32-bit big-endian integer.
inline constexpr std::string_view HEADER_FORMAT = ">I";
inline constexpr std::size_t HEADER_SIZE = 4;
// Seconds allowed to open a connection, and for each of: draining the written request,
// reading the reply header, reading the reply body.
inline constexpr double CONNECTION_TIMEOUT = 5.0;
inline constexpr double READ_WRITE_TIMEOUT = 30.0;
// Largest reply body read: a longer announced length fails the call with an MCPClientError
// "Reply of bramor-sondex daemon too large: <n> bytes (limit 64 MiB)" before any of the body is
// read, and the connection is closed. Real answers stay far below it.
inline constexpr std::size_t MAX_REPLY_BYTES = std::size_t{64} << 20;
// Default page sizes of list_files_all and search_symbols_all.
inline constexpr int DEFAULT_FILE_LIMIT = 200;
inline constexpr int DEFAULT_SYMBOL_LIMIT = 100;

// Name of the module's logger; only the paging operations write to it (debug level).
inline constexpr std::string_view LOGGER_NAME = "quorvel.core.linkwire";

// ---------------------------------------------------------------------------------------------
// Errors. The client's own family, apart from quorvel::Error: callers catch MCPClientError
// when the daemon or the tool failed. Every other failure that leaves the client (a reply that
// ends early, is not UTF-8 or not JSON, an answer of the wrong shape) is not an MCPClientError.

class MCPClientError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~MCPClientError() override;
};

// The daemon cannot be reached, refuses the connection, is not owned by the current user, or
// a time limit ran out; or the platform offers no Unix domain sockets. Messages:
//   "Connection to bramor-sondex daemon timed out at " + address
//   "Cannot connect to bramor-sondex daemon at " + address + ": " + reason
//   "Unix sockets not supported on this platform. Expected TCP connection for Windows."
// When it wraps a caught failure, it is thrown nested (std::throw_with_nested), so
// std::rethrow_if_nested reaches the cause.
class MCPConnectionError : public MCPClientError {
 public:
  using MCPClientError::MCPClientError;
  ~MCPConnectionError() override;
};

// The reply carries an "error" member ("MCP error: " + value) or flags the tool result as an
// error ("Tool error: " + the first content item's text, or "Unknown error").
class MCPToolError : public MCPClientError {
 public:
  using MCPClientError::MCPClientError;
  ~MCPToolError() override;
};

// The daemon ended the stream before the reply header or the announced body was complete.
// Deliberately not an MCPClientError: a daemon that answers half a reply is broken, not absent.
class IncompleteReadError : public std::runtime_error {
 public:
  IncompleteReadError(std::size_t received, std::size_t expected);
  ~IncompleteReadError() override;
  std::size_t received() const noexcept { return received_; }
  std::size_t expected() const noexcept { return expected_; }

 private:
  std::size_t received_;
  std::size_t expected_;
};

// ---------------------------------------------------------------------------------------------
// The daemon address: pure functions of their inputs, so every platform's rule is testable here.

enum class Platform { posix, windows };

// The platform this build runs on.
Platform current_platform() noexcept;

// First 16 lowercase hex digits of SHA-256 over the UTF-8 text of the resolved repository root.
std::string repo_hash(std::string_view resolved_root);

// The user part of the socket path: `user` (USER) when set, even empty; else `username`
// (USERNAME); else "default"; then / \ : * ? " < > | . and every white-space character each
// become "_", and the result is cut to its first 32 characters.
std::string safe_user(const std::optional<std::string>& user, const std::optional<std::string>& username);

// The daemon address for a resolved root: on Windows "tcp://127.0.0.1:" + a port in
// [30000, 37000); elsewhere "/tmp/bramor-sondex-" + safe_user + "-" + repo_hash + ".sock".
std::string daemon_address(std::string_view resolved_root, Platform platform, const std::optional<std::string>& user,
                           const std::optional<std::string>& username);

// The canonical absolute text of a root (relative to the current directory, symbolic links,
// "." and ".." resolved, parts that do not exist kept). Raises std::filesystem::filesystem_error.
std::string resolve_root_text(const std::filesystem::path& root);

// ---------------------------------------------------------------------------------------------
// The client.

// Time limits and platform facts of the transport; the defaults are the module constants and
// this build's platform. Tests shorten the limits so a stalled daemon fails in milliseconds.
struct TransportSettings {
  double connect_timeout = CONNECTION_TIMEOUT;
  double read_write_timeout = READ_WRITE_TIMEOUT;
  bool unix_sockets_supported = true;
  // The reply limit; the benchmarks lift it to measure what the check costs.
  std::size_t max_reply_bytes = MAX_REPLY_BYTES;
};

// One client per repository. Holds no connection between calls; its only changing state is the
// request counter. Coroutine members capture `this`: the client must outlive every awaitable it
// hands out. Each call opens and closes its own connection, so one client may serve calls from
// successive event loops.
class MCPClient {
 public:
  // `repo_root`: used unchanged when given (a relative path stays relative); else found by
  // _find_repo_root. The address is computed once, here. Raises what the current directory or
  // path resolution raises; never contacts the daemon.
  explicit MCPClient(std::optional<std::filesystem::path> repo_root = std::nullopt, int file_limit = DEFAULT_FILE_LIMIT,
                     int symbol_limit = DEFAULT_SYMBOL_LIMIT);

  std::filesystem::path repo_root;
  std::string _socket_path;      // daemon address (client_at gives another)
  std::int64_t _request_id = 0;  // the last id handed out
  int _file_limit;
  int _symbol_limit;
  TransportSettings _transport;

  // The nearest folder from the current directory upwards that holds an entry ".git" (the file
  // system root is never tested); the current directory when there is none.
  static std::filesystem::path _find_repo_root();
  // The daemon address of repo_root on this platform with this process's USER / USERNAME.
  std::string _get_socket_path() const;
  // 1 for the first call of a client, then 2, 3, ...
  std::int64_t _next_request_id();

  // Calls one daemon tool. `params` absent or empty is sent as {}. Returns the JSON parsed from
  // the text of the result's first content item when its "type" is "text", else {}. Raises
  // MCPToolError for an "error" member or a result flagged "isError"; MCPConnectionError from
  // the transport; JsonSyntaxError when that text is not JSON; TypeError for a reply of the
  // wrong shape; IncompleteReadError, TextDecodingError, JsonSyntaxError from the transport.
  asio::awaitable<Json> call_tool(std::string tool_name, std::optional<Json> params = std::nullopt);

  // One exchange over a fresh connection to _socket_path ("tcp://host:port" selects TCP to
  // 127.0.0.1). Maps time-outs and operating-system errors to MCPConnectionError; everything
  // else passes unchanged. Returns the reply's parsed JSON, whatever its type.
  asio::awaitable<Json> _send_request(Json request);
  asio::awaitable<Json> _send_unix(Json request);
  asio::awaitable<Json> _send_tcp(Json request);

  // True when "index_status" answers with something that contains "status"; false on any
  // MCPClientError. Other failures pass to the caller.
  asio::awaitable<bool> is_daemon_running();
  // The "index_status" answer unchanged; every failure passes.
  asio::awaitable<Json> get_index_status();
  // Every item of every page of "list_files" / "search_symbols", in order. `options` is a map:
  // "limit" sets the page size (else _file_limit / _symbol_limit), the rest is sent with every
  // page after "limit" and "offset" ("query" first for symbols); a caller's "offset" is dropped,
  // as it would keep the paging in place. Any failing page fails the call. Raises quorvel::Error
  // (not an MCPClientError) after 1,000 empty pages in a row that still say "has_more".
  asio::awaitable<Json> list_files_all(Json options = Json::object());
  asio::awaitable<Json> search_symbols_all(std::string query, Json options = Json::object());
};

// A client of `repo_root` (as for the constructor) that talks to the daemon at `address` in place
// of the one derived for the root: the seam for a daemon that is not where the derivation puts
// it, as a test's or a benchmark's own. The address takes the forms of `_socket_path`.
MCPClient client_at(std::string address, std::optional<std::filesystem::path> repo_root = std::nullopt);

// ---------------------------------------------------------------------------------------------
// Running one request synchronously: a fresh io_context is created, the awaitable runs to
// completion on it, and the context is dropped. Errors are rethrown unchanged (same type).
// Use: `Json answer = run_sync(client.call_tool("list_files", args));`
Json run_sync(asio::awaitable<Json> operation);
bool run_sync(asio::awaitable<bool> operation);

}  // namespace quorvel::core::linkwire

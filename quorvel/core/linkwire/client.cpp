// The client record, tool calls and the operations built on them: status and whole-list paging.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/log.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/linkwire/linkwire.hpp"

namespace quorvel::core::linkwire {

// Each error class's destructor is defined here, out of line, as the header only declares it.
MCPClientError::~MCPClientError() = default;
MCPConnectionError::~MCPConnectionError() = default;
MCPToolError::~MCPToolError() = default;
IncompleteReadError::~IncompleteReadError() = default;

// Keeps both counts for received() and expected(); for instance 2 bytes of a 4-byte header give
// "Reply ended early: 2 bytes read on a total of 4 expected bytes".
IncompleteReadError::IncompleteReadError(std::size_t received, std::size_t expected)
    : std::runtime_error("Reply ended early: " + std::to_string(received) + " bytes read on a total of " +
                         std::to_string(expected) + " expected bytes"),
      received_(received),
      expected_(expected) {}

namespace {

// Looked up by LOGGER_NAME on every call; in this file only the paging loop writes to it.
const log::Logger& logger() { return log::get_logger(LOGGER_NAME); }

// A value as the error messages print it: a text verbatim, anything else in its printed form.
std::string message_text(const Json& value) {
  return value.is_string() ? echo(value.get_ref<const std::string&>()) : echo_repr(value);
}

// `%d` of the paging debug line: integers as they are, other numbers cut to an integer.
std::string integer_text(const Json& value) {
  // Floats are truncated toward zero, so 12.7 prints "12" and -3.9 prints "-3"; any other JSON
  // value goes through py_str.
  if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
  if (value.is_number_float()) return std::to_string(static_cast<long long>(std::trunc(value.get<double>())));
  return py_str(value);
}

// Only integer JSON numbers are accepted: 50 passes, but 50.0 and "50" raise TypeError even though
// they look whole.
std::int64_t page_size_of(const Json& value) {
  if (!value.is_number_integer() && !value.is_number_unsigned()) {
    throw TypeError("Page size must be an integer, got " + echo_repr(value));
  }
  return value.get<std::int64_t>();
}

// The page's items: the answer's `list_key`, or none when absent.
Json page_items(Json& answer, const std::string& tool, const std::string& list_key) {
  // A missing `list_key` is read as an empty page, which counts toward the run of empty pages in
  // the paging loop.
  if (!answer.is_object()) throw TypeError(tool + " answer is not a map: " + echo_repr(answer));
  const auto it = answer.find(list_key);
  if (it == answer.end()) return Json::array();
  if (!it->is_array()) {
    throw TypeError(tool + " answer's \"" + list_key + "\" is not a list: " + echo_repr(*it));
  }
  // Moves the list out of `answer`; the caller reads only "has_more" and "total_count" from it
  // afterwards, so the moved-from entry is never seen.
  return std::move(*it);
}

// The completion handler gets an exception pointer and a value; the value is kept only on success.
// context.run() returns once the coroutine has finished, and the caught failure is rethrown with
// its original type.
template <class T>
T run_on_fresh_loop(asio::awaitable<T> operation) {
  asio::io_context context;
  std::exception_ptr failure;
  std::optional<T> result;
  asio::co_spawn(context, std::move(operation), [&](std::exception_ptr error, T value) {
    failure = error;
    if (!error) result.emplace(std::move(value));
  });
  context.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

}  // namespace

// Members are initialised in declaration order, so repo_root is set before _get_socket_path reads
// it; reordering the declarations in the class would derive the address from an empty root. A
// _request_id of 0 makes the first id 1.
MCPClient::MCPClient(std::optional<std::filesystem::path> root, int file_limit, int symbol_limit)
    : repo_root(root ? std::move(*root) : _find_repo_root()),
      _socket_path(_get_socket_path()),
      _request_id(0),
      _file_limit(file_limit),
      _symbol_limit(symbol_limit) {
  // Pages of replies are mostly below the size that would load the fast parser on its own.
  load_fast_parser();
}

// The default limits are used, and the address is still derived from the root (and can raise)
// before it is replaced.
MCPClient client_at(std::string address, std::optional<std::filesystem::path> repo_root) {
  MCPClient client(std::move(repo_root));
  client._socket_path = std::move(address);
  return client;
}

std::int64_t MCPClient::_next_request_id() { return ++_request_id; }

asio::awaitable<Json> MCPClient::call_tool(std::string tool_name, std::optional<Json> params) {
  // A missing, null or empty map of arguments is sent as {}.
  Json arguments = params && truthy(*params) ? std::move(*params) : Json::object();
  Json request = Json::object();
  request["jsonrpc"] = "2.0";
  request["id"] = _next_request_id();
  request["method"] = "tools/call";
  Json call = Json::object();
  call["name"] = std::move(tool_name);
  call["arguments"] = std::move(arguments);
  request["params"] = std::move(call);

  const Json response = co_await _send_request(std::move(request));
  if (!response.is_object()) throw TypeError("Daemon reply is not a map: " + echo_repr(response));
  // "error" is tested before "result", so a reply that carries both raises MCPToolError.
  if (const auto error = response.find("error"); error != response.end()) {
    throw MCPToolError("MCP error: " + message_text(*error));
  }

  // These are static because value_or returns a reference: a temporary fallback would dangle once
  // the line ends.
  static const Json EMPTY_MAP = Json::object();
  static const Json EMPTY_LIST = Json::array();
  const Json& result = value_or(response, "result", EMPTY_MAP);
  if (!result.is_object()) throw TypeError("Daemon reply's \"result\" is not a map: " + echo_repr(result));
  const Json& content = value_or(result, "content", EMPTY_LIST);
  // Content that is not truthy (an empty list or null) counts as no content, and only the first
  // item is ever inspected.
  const bool has_content = truthy(content);
  if (has_content && !content.is_array()) {
    throw TypeError("Daemon reply's \"content\" is not a list: " + echo_repr(content));
  }
  const Json* first = has_content ? &content.front() : nullptr;
  if (first != nullptr && !first->is_object()) {
    throw TypeError("Daemon reply's first content item is not a map: " + echo_repr(*first));
  }

  // The shape checks above run first, so a malformed reply raises TypeError even when it is also
  // flagged "isError".
  if (truthy(value_or(result, "isError", Json()))) {
    std::string text = "Unknown error";
    if (first != nullptr) {
      if (const auto it = first->find("text"); it != first->end()) text = message_text(*it);
    }
    throw MCPToolError("Tool error: " + text);
  }

  // Example: a first item {"type":"text","text":"{\"files\":[]}"} returns {"files":[]}. Any other
  // type, or no content at all, yields {}.
  if (first != nullptr) {
    const auto type = first->find("type");
    if (type != first->end() && *type == "text") {
      const auto text = first->find("text");
      if (text == first->end()) throw MissingKeyError("Daemon reply's text item has no \"text\"");
      if (!text->is_string()) throw TypeError("Daemon reply's \"text\" is not a text: " + echo_repr(*text));
      co_return parse_json_strict(text->get_ref<const std::string&>(), "tool result text");
    }
  }
  co_return Json::object();
}

// Only MCPClientError maps to false; IncompleteReadError, TypeError and parse errors reach the
// caller.
asio::awaitable<bool> MCPClient::is_daemon_running() {
  Json answer;
  try {
    answer = co_await call_tool("index_status");
  } catch (const MCPClientError&) {
    co_return false;
  }
  // A containment test on whatever came back, as for a map, a list or a text.
  switch (answer.type()) {
    case Json::value_t::object:
      co_return answer.contains("status");
    case Json::value_t::array:
      for (const auto& element : answer) {
        if (element == "status") co_return true;
      }
      co_return false;
    case Json::value_t::string:
      co_return answer.get_ref<const std::string&>().find("status") != std::string::npos;
    default:
      throw TypeError("Index status answer cannot be searched for \"status\": " + echo_repr(answer));
  }
}

asio::awaitable<Json> MCPClient::get_index_status() { co_return co_await call_tool("index_status"); }

namespace {

// Describes one paged tool: the tool's name, the answer key that holds its items, and an optional
// query.
struct PagedTool {
  std::string tool;
  std::string list_key;
  std::optional<std::string> query;  // search_symbols only, sent first
};

// Removes "limit" from the options (it becomes the page size) and a caller's "offset"
// (the page offset always wins, or paging would never advance).
Json other_options(const Json& options) {
  // Example: {"limit":50,"offset":10,"kind":"py"} leaves {"kind":"py"}.
  Json rest = Json::object();
  if (!options.is_object()) throw TypeError("Options must be a map, got " + echo_repr(options));
  for (const auto& [key, value] : options.items()) {
    if (key != "limit" && key != "offset") rest[key] = value;
  }
  return rest;
}

}  // namespace

namespace {

// A daemon that keeps saying "has_more" while sending nothing would hold the paging for ever;
// this many empty pages in a row end it with an error.
constexpr int MAX_CONSECUTIVE_EMPTY_PAGES = 1000;

}  // namespace

// The paging loop shared by list_files_all and search_symbols_all.
static asio::awaitable<Json> fetch_all_pages(MCPClient& client, PagedTool what, Json options, int default_limit) {
  // For options that are not a map, the default limit is taken here, and other_options then raises
  // TypeError. The caller's limit value is sent unchanged, while page_size is its integer form,
  // used to step the offset.
  const auto limit_it = options.is_object() ? options.find("limit") : options.end();
  const Json limit = limit_it != options.end() ? *limit_it : Json(default_limit);
  const std::int64_t page_size = page_size_of(limit);
  const Json rest = other_options(options);

  Json all = Json::array();
  std::int64_t offset = 0;
  int empty_pages = 0;
  // A missing "has_more" reads as null, which is falsy, so paging stops; a missing "total_count"
  // logs as 0.
  static const Json NONE;
  static const Json ZERO = 0;
  while (true) {
    Json arguments = Json::object();
    if (what.query) arguments["query"] = *what.query;
    arguments["limit"] = limit;
    arguments["offset"] = offset;
    // `rest` never holds "limit" or "offset", so these copies cannot override the paging values.
    for (const auto& [key, value] : rest.items()) arguments[key] = value;

    Json answer = co_await client.call_tool(what.tool, std::move(arguments));
    Json items = page_items(answer, what.tool, what.list_key);
    const Json& has_more = value_or(answer, "has_more", NONE);
    const std::string counts =
        std::to_string(items.size()) + " " + what.list_key + " (offset=" + std::to_string(offset) +
        ", total=" + integer_text(value_or(answer, "total_count", ZERO)) + ", has_more=" + py_str(has_more) + ")";
    logger().debug(what.query ? what.tool + "(" + *what.query + "): got " + counts : what.tool + ": got " + counts);
    // The counter resets on any page that has items. Because "has_more" is checked first, a final
    // empty page that says false ends paging normally.
    empty_pages = items.empty() ? empty_pages + 1 : 0;
    for (auto& item : items) all.push_back(std::move(item));
    if (!truthy(has_more)) co_return all;
    if (empty_pages >= MAX_CONSECUTIVE_EMPTY_PAGES) {
      throw Error(what.tool + ": the daemon sent " + std::to_string(MAX_CONSECUTIVE_EMPTY_PAGES) +
                  " empty pages in a row that still say has_more (last offset " + std::to_string(offset) +
                  "); stopped paging");
    }
    // The check applies only to a positive page size. With a size of 200, the offsets run 0, 200,
    // 400, and so on.
    if (page_size > 0 && offset > std::numeric_limits<std::int64_t>::max() - page_size) {
      throw Error(what.tool + ": the page offset would pass the largest 64-bit integer after offset " +
                  std::to_string(offset) + "; stopped paging");
    }
    offset += page_size;
  }
}

// The tool description is a named local: g++ 12 mishandles a braced list passed straight
// into a coroutine call inside co_await.
asio::awaitable<Json> MCPClient::list_files_all(Json options) {
  // The page size falls back to _file_limit here and to _symbol_limit for symbols.
  PagedTool files{"list_files", "files", std::nullopt};
  co_return co_await fetch_all_pages(*this, std::move(files), std::move(options), _file_limit);
}

asio::awaitable<Json> MCPClient::search_symbols_all(std::string query, Json options) {
  PagedTool symbols{"search_symbols", "symbols", std::move(query)};
  co_return co_await fetch_all_pages(*this, std::move(symbols), std::move(options), _symbol_limit);
}

// The awaitable captures its client, so that client must live until run_sync returns.
Json run_sync(asio::awaitable<Json> operation) { return run_on_fresh_loop(std::move(operation)); }
bool run_sync(asio::awaitable<bool> operation) { return run_on_fresh_loop(std::move(operation)); }

}  // namespace quorvel::core::linkwire

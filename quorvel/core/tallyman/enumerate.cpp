// enumerate_index: the daemon check, the status, every file and every type symbol, then the
// pattern work; one result map whatever fails inside.
#include <cxxabi.h>

#include <asio/error.hpp>
#include <asio/system_error.hpp>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <typeinfo>
#include <unordered_set>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/log.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/linkwire/linkwire.hpp"
#include "quorvel/core/tallyman/tallyman.hpp"

namespace quorvel::core::tallyman {

namespace {

using linkwire::MCPClient;
using linkwire::MCPClientError;

const log::Logger& logger() { return log::get_logger(LOGGER_NAME); }

// A status member as "%d" prints it: integers as they are, fractions cut, true and false as 1
// and 0; anything else (a text, null, a list) is not a number and fails the enumeration.
std::string count_text(const Json& value, std::string_view key) {
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
  if (value.is_number_float()) {
    const std::string digits = std::to_string(std::trunc(value.get<double>()));
    return digits.substr(0, digits.find('.'));
  }
  throw TypeError("Index status \"" + std::string(key) + "\" is not a number: " + echo_repr(value));
}

std::string type_name(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? demangled.get() : mangled;
}

// What stands in for a trace: the error's kind and message, then each nested cause.
std::string trace_of(const std::exception& error) {
  std::string trace = type_name(error) + ": " + error.what();
  try {
    std::rethrow_if_nested(error);
  } catch (const std::exception& cause) {
    trace += "\ncaused by " + trace_of(cause);
  } catch (...) {
    trace += "\ncaused by an error that is not an exception";
  }
  return trace;
}

Json failure(std::string error) {
  Json answer = Json::object();
  answer["success"] = false;
  answer["error"] = std::move(error);
  return answer;
}

// Distinct "fqn" values: a missing one counts as the empty text, a null one is a value of its
// own; anything else than a text or null is a wrong shape.
std::size_t unique_fqns(const Json& symbols) {
  std::unordered_set<std::string_view> seen;
  bool null_seen = false;
  for (const Json& symbol : symbols) {
    if (!symbol.is_object()) throw TypeError("Symbol record is not a map: " + echo_repr(symbol));
    const auto fqn = symbol.find("fqn");
    if (fqn == symbol.end()) {
      seen.insert(std::string_view());
    } else if (fqn->is_null()) {
      null_seen = true;
    } else if (fqn->is_string()) {
      seen.insert(fqn->get_ref<const std::string&>());
    } else {
      throw TypeError("Symbol \"fqn\" is not a text: " + echo_repr(*fqn));
    }
  }
  return seen.size() + (null_seen ? 1 : 0);
}

asio::awaitable<Json> enumerate_with(MCPClient& client) {
  const Json status = co_await client.get_index_status();
  if (!status.is_object()) throw TypeError("Index status answer is not a map: " + echo_repr(status));
  static const Json NONE;
  static const Json ZERO = 0;
  // Read in any case, so a malformed status fails here whether info lines are shown or not.
  const std::string status_line =
      "Index status: " + py_str(value_or(status, "status", NONE)) +
      ", files=" + count_text(value_or(status, "files_indexed", ZERO), "files_indexed") +
      ", symbols=" + count_text(value_or(status, "symbols_indexed", ZERO), "symbols_indexed");
  logger().info(status_line);

  logger().info("Enumerating all files...");
  Json include_stats = Json::object();
  include_stats["include_stats"] = true;
  const Json all_files = co_await client.list_files_all(std::move(include_stats));
  logger().info("Enumerated " + std::to_string(all_files.size()) + " files");
  Json file_patterns = _extract_file_patterns(all_files);

  logger().info("Fetching all type symbols for pattern discovery...");
  Json all_symbols = Json::array();
  for (const std::string_view kind : PATTERN_SYMBOL_KINDS) {
    Json options = Json::object();
    options["kind"] = std::string(kind);
    Json symbols = co_await client.search_symbols_all("%", std::move(options));
    const std::size_t found = symbols.size();
    for (auto& symbol : symbols) all_symbols.push_back(std::move(symbol));
    logger().debug("Kind " + std::string(kind) + ": found " + std::to_string(found) + " symbols");
  }
  logger().info("Found " + std::to_string(all_symbols.size()) + " total type symbols");

  Json component_patterns = _extract_component_patterns(all_symbols);

  Json stats = Json::object();
  stats["total_files"] = all_files.size();
  stats["symbols_searched"] = all_symbols.size();
  stats["unique_symbols"] = unique_fqns(all_symbols);
  stats["extension_count"] = file_patterns["extensions"].size();
  stats["language_count"] = file_patterns["languages"]["detected"].size();
  stats["index_status"] = value_or(status, "status", NONE);
  stats["index_health"] = value_or(status, "health", NONE);

  Json result = Json::object();
  result["success"] = true;
  result["file_patterns"] = std::move(file_patterns);
  result["component_patterns"] = std::move(component_patterns);
  result["stats"] = std::move(stats);
  co_return result;
}

}  // namespace

asio::awaitable<Json> enumerate_index(std::optional<std::filesystem::path> repo_root, EnumerateOptions options) {
  MCPClient client = options.daemon_address
                         ? linkwire::client_at(std::move(*options.daemon_address), std::move(repo_root))
                         : MCPClient(std::move(repo_root));
  if (!co_await client.is_daemon_running()) {
    co_return failure("bramor-sondex daemon not running. Start with: bramor-sondex daemon start");
  }
  // The answer is built outside the handlers: a handler cannot co_await, and every failure ends
  // the operation with a map, never with the lists read so far.
  std::optional<std::string> error;
  try {
    co_return co_await enumerate_with(client);
  } catch (const MCPClientError& client_error) {
    error = "MCP error during enumeration: " + std::string(client_error.what());
  } catch (const asio::system_error& system_error) {
    if (system_error.code() == asio::error::operation_aborted) throw;  // a cancellation is no answer
    logger().error("Unexpected error during enumeration\n" + trace_of(system_error));
    error = "Unexpected error: " + std::string(system_error.what());
  } catch (const std::bad_alloc&) {
    throw;  // out of memory ends the command, it is not an answer
  } catch (const std::exception& other) {
    logger().error("Unexpected error during enumeration\n" + trace_of(other));
    error = "Unexpected error: " + user_message(other);
  }
  co_return failure(std::move(*error));
}

}  // namespace quorvel::core::tallyman

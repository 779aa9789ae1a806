/*
 * Routes each SondexDiscovery query either to the daemon client or to the command-line program,
 * and turns daemon exceptions into result maps. An "auto" record's first routing decision probes
 * the daemon once and fixes _effective_mode to "mcp" or "cli". A later daemon failure whose text
 * reads as a connection problem switches the record to "cli" for good and reruns the same query on
 * the program. The daemon client is created lazily in _get_linkwire and kept in _linkwire, so
 * every daemon query after the first reuses it.
 */
#include "quorvel/core/wayfinder/sondex_discovery.hpp"

#include <array>
#include <exception>
#include <new>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/log.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/text.hpp"

namespace quorvel::core::wayfinder {
namespace {

const log::Logger& logger() { return log::get_logger("quorvel.core.wayfinder"); }

// Answers "" when the map has no "error". A non-string error value is rendered through py_str, so
// an error given as a map or number still yields text for the connection check.
std::string error_text_of(const Json& result) {
  auto it = result.find("error");
  if (it == result.end()) return "";
  return it->is_string() ? it->get<std::string>() : py_str(*it);
}

}  // namespace

DaemonClientError::~DaemonClientError() = default;
DaemonClient::~DaemonClient() = default;

bool is_sondex_mode(std::string_view mode) noexcept { return mode == "cli" || mode == "mcp" || mode == "auto"; }

SondexDiscovery::SondexDiscovery(std::optional<std::filesystem::path> project_path_arg, SondexOptions options)
    : project_path(project_path_arg ? std::move(*project_path_arg) : std::filesystem::current_path()),
      timeout(options.timeout),
      mode(std::move(options.mode)),
      _client_factory(std::move(options.daemon_client_factory)) {
  // The program's answers are mostly below the size that would load the fast parser on its own.
  load_fast_parser();
  // The mode is validated before _effective_mode copies it, so _effective_mode always starts as
  // "cli", "mcp" or "auto".
  if (!is_sondex_mode(mode)) {
    logger().warning("Invalid sondex_mode '" + mode + "', defaulting to 'cli'");
    mode = "cli";
  }
  _effective_mode = mode;
}

SondexDiscovery::~SondexDiscovery() = default;
SondexDiscovery::SondexDiscovery(SondexDiscovery&&) noexcept = default;
SondexDiscovery& SondexDiscovery::operator=(SondexDiscovery&&) noexcept = default;

std::string SondexDiscovery::to_string() const {
  return "SondexDiscovery(project_path=" + py_repr(std::string_view(project_path.string())) +
         ", timeout=" + std::to_string(timeout) + ", mode=" + py_repr(std::string_view(mode)) + ")";
}

// Once an "auto" record has decided, _effective_mode is "mcp" or "cli", so one of the first two
// tests returns at once and the daemon is not probed again.
bool SondexDiscovery::_should_use_mcp() {
  if (_effective_mode == "mcp") return true;
  if (_effective_mode == "cli") return false;
  if (mode == "auto") {
    try {
      const bool running = _get_linkwire().is_daemon_running();
      _effective_mode = running ? "mcp" : "cli";
      logger().debug("Auto mode resolved to: " + _effective_mode);
      return running;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      // A probe that cannot even be made means the daemon is not usable: stay on the program.
      _effective_mode = "cli";
      return false;
    }
  }
  // Reached only when _effective_mode is still "auto" but the public mode field has since been
  // changed away from "auto". In that case no probe is made and the query goes to the program.
  return false;
}

DaemonClient& SondexDiscovery::_get_linkwire() {
  if (!_linkwire) {
    // If the factory raises, _linkwire stays empty, so the next call tries to create the client
    // again.
    _linkwire = _client_factory ? _client_factory(project_path) : make_linkwire_client(project_path);
  }
  return *_linkwire;
}

Json SondexDiscovery::_run_mcp_query(const std::string& tool, const Json& args) {
  // A null, non-map or empty args value is sent as an empty map; for example, null becomes {}.
  const Json params = (args.is_object() && !args.empty()) ? args : Json::object();
  try {
    Json data = _get_linkwire().call_tool(tool, params);
    return Json{{"success", true}, {"data", std::move(data)}};
  } catch (const DaemonClientError& e) {
    return Json{{"success", false}, {"error", e.what()}};
  } catch (const std::bad_alloc&) {
    throw;  // out of memory ends the command, it does not fail one query
  } catch (const std::exception& e) {
    return Json{{"success", false}, {"error", "MCP call failed: " + user_message(e)}};
  }
}

bool SondexDiscovery::_is_connection_error(std::string_view error_msg) {
  static constexpr std::array<std::string_view, 8> connection_indicators = {
      "connection refused",
      "daemon not running",
      "connect failed",
      "socket error",
      "connection error",
      "timeout",
      "no such file or directory",
      "cannot connect",
  };
  // Matching is a case-insensitive substring search. For example, "Connection Refused by peer"
  // lowers to a text containing "connection refused" and answers true. Any message containing
  // "timeout" also counts.
  const std::string lowered = ascii_lower(error_msg);
  for (std::string_view indicator : connection_indicators) {
    if (lowered.find(indicator) != std::string::npos) return true;
  }
  return false;
}

bool SondexDiscovery::_fall_back_on(const Json& failure) {
  auto success = failure.find("success");
  // A result whose "success" is truthy never triggers a fallback. A missing "success" counts as a
  // failure and goes on to the text check.
  if (success != failure.end() && truthy(*success)) return false;
  const std::string error = error_text_of(failure);
  if (!_is_connection_error(error)) return false;
  logger().warning("MCP daemon unavailable, falling back to CLI mode: " + error);
  // The switch is permanent: _should_use_mcp tests _effective_mode first, so every later query,
  // including one on an "auto" record, goes straight to the program.
  _effective_mode = "cli";
  return true;
}

Json SondexDiscovery::_dispatch_query(const std::string& cli_tool, const std::string& mcp_tool, const Json& args) {
  if (_should_use_mcp()) {
    Json result = _run_mcp_query(mcp_tool, args);
    // Only connection-like failures are retried on the program; any other daemon error is returned
    // as the daemon client reported it.
    if (_fall_back_on(result)) return _run_query(cli_tool, args);
    return result;
  }
  return _run_query(cli_tool, args);
}

Json SondexDiscovery::_dispatch_paginated_query(const std::string& cli_tool, const std::string& mcp_tool,
                                                const Json& args, int limit, const std::string& result_key) {
  if (_should_use_mcp()) {
    Json result = _paginate_mcp_query(mcp_tool, args, limit, result_key);
    // The daemon's pages are dropped: the whole list comes again from the program.
    if (_fall_back_on(result)) return _paginate_query(cli_tool, args, limit, result_key);
    return result;
  }
  return _paginate_query(cli_tool, args, limit, result_key);
}

}  // namespace quorvel::core::wayfinder

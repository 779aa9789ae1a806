// The query catalogue: one thin adapter per question, naming the program tool and the daemon
// tool and building the tool's argument map; plus the index status and the availability check.
#include "quorvel/base/json.hpp"
#include "quorvel/core/wayfinder/sondex_discovery.hpp"

namespace quorvel::core::wayfinder {
namespace {

// An optional filter enters the argument map only when present and not empty.
void put_when_given(Json& args, const char* key, const std::optional<std::string>& value) {
  // An empty string counts as absent, so a filter given as "" never reaches the tool; for example,
  // list_files with pattern "" sends no "pattern" key.
  if (value && !value->empty()) args[key] = *value;
}

// An empty list is dropped the same way, so a tool is never sent an empty "kinds" or
// "relationship_types" array.
void put_when_given(Json& args, const char* key, const std::optional<std::vector<std::string>>& value) {
  if (value && !value->empty()) args[key] = *value;
}

}  // namespace

// include_stats is always sent, while the three filters are sent only when given. The hyphenated
// name is the one the command-line runner takes and the underscored one the one the MCP runner
// takes, as get_index_status shows.
Json SondexDiscovery::list_files(const ListFilesOptions& o) {
  Json args = {{"include_stats", o.include_stats}};
  put_when_given(args, "pattern", o.pattern);
  put_when_given(args, "path", o.path);
  put_when_given(args, "component", o.component);
  return _dispatch_paginated_query("list-files", "list_files", args, o.limit, "files");
}

// The query is sent even when empty; only the kind filter is optional.
Json SondexDiscovery::search_symbols(const std::string& query, const SearchSymbolsOptions& o) {
  Json args = {{"query", query}};
  put_when_given(args, "kind", o.kind);
  return _dispatch_paginated_query("search-symbols", "search_symbols", args, o.limit, "symbols");
}

// include_private is always sent, and kinds is added only when it holds at least one entry.
Json SondexDiscovery::get_file_symbols(const std::string& path, const FileSymbolsOptions& o) {
  Json args = {{"path", path}, {"include_private", o.include_private}};
  put_when_given(args, "kinds", o.kinds);
  return _dispatch_query("get-file-symbols", "get_file_symbols", args);
}

// No argument map is passed here, unlike every other adapter.
Json SondexDiscovery::get_components() { return _dispatch_query("get-components", "get_components"); }

// Without a component, args stays null rather than an empty object; build_command_line then yields
// only the program, "query" and the tool name.
Json SondexDiscovery::get_dependencies(const std::optional<std::string>& component) {
  Json args = nullptr;
  if (component && !component->empty()) args = {{"component", *component}};
  return _dispatch_query("get-dependencies", "get_dependencies", args);
}

// This starts as an empty object, so with no kind the tool still receives {} rather than null; on
// the command line both give the same argv.
Json SondexDiscovery::get_api_endpoints(const ApiEndpointsOptions& o) {
  Json args = Json::object();
  put_when_given(args, "kind", o.kind);
  return _dispatch_paginated_query("get-api-endpoints", "get_api_endpoints", args, o.limit, "endpoints");
}

// depth is always sent, while the limit travels separately to the paginated dispatch rather than
// in the map.
Json SondexDiscovery::get_callers(const std::string& fqn, const CallersOptions& o) {
  const Json args = {{"fqn", fqn}, {"depth", o.depth}};
  return _dispatch_paginated_query("get-callers", "get_callers", args, o.limit, "callers");
}

Json SondexDiscovery::get_references(const std::string& fqn, const ReferencesOptions& o) {
  const Json args = {{"fqn", fqn}};
  return _dispatch_paginated_query("get-references", "get_references", args, o.limit, "references");
}

// These three queries are not paginated: no limit is passed, and depth and include_tests are
// always sent.
Json SondexDiscovery::analyze_impact(const std::string& fqn, const ImpactOptions& o) {
  const Json args = {{"fqn", fqn}, {"depth", o.depth}, {"include_tests", o.include_tests}};
  return _dispatch_query("analyze-impact", "analyze_impact", args);
}

Json SondexDiscovery::get_type_hierarchy(const std::string& fqn, const TypeHierarchyOptions& o) {
  const Json args = {{"fqn", fqn}, {"direction", o.direction}, {"depth", o.depth}};
  return _dispatch_query("get-type-hierarchy", "get_type_hierarchy", args);
}

Json SondexDiscovery::get_tests_for(const std::string& path, const TestsForOptions& o) {
  const Json args = {{"path", path}, {"include_indirect", o.include_indirect}};
  return _dispatch_query("get-tests-for", "get_tests_for", args);
}

Json SondexDiscovery::get_code_for_test(const std::string& path) {
  const Json args = {{"path", path}};
  return _dispatch_query("get-code-for-test", "get_code_for_test", args);
}

Json SondexDiscovery::find_circular_dependencies(const std::string& level) {
  const Json args = {{"level", level}};
  return _dispatch_query("find-circular-dependencies", "find_circular_dependencies", args);
}

Json SondexDiscovery::get_dead_code(const DeadCodeOptions& o) {
  Json args = Json::object();
  put_when_given(args, "component", o.component);
  return _dispatch_paginated_query("get-dead-code", "get_dead_code", args, o.limit, "symbols");
}

Json SondexDiscovery::get_hotspots(const HotspotsOptions& o) {
  const Json args = {{"since", o.since}, {"group_by", o.group_by}};
  return _dispatch_paginated_query("get-hotspots", "get_hotspots", args, o.limit, "hotspots");
}

Json SondexDiscovery::search_code(const std::string& query, const SearchCodeOptions& o) {
  Json args = {{"query", query}, {"is_regex", o.is_regex}, {"source_only", o.source_only}};
  put_when_given(args, "file_pattern", o.file_pattern);
  return _dispatch_paginated_query("search-code", "search_code", args, o.limit, "matches");
}

Json SondexDiscovery::get_related_files(const std::string& path,
                                        const std::optional<std::vector<std::string>>& relationship_types) {
  Json args = {{"path", path}};
  put_when_given(args, "relationship_types", relationship_types);
  return _dispatch_query("get-related-files", "get_related_files", args);
}

Json SondexDiscovery::get_file_imports(const std::string& path) {
  const Json args = {{"path", path}};
  return _dispatch_query("get-file-imports", "get_file_imports", args);
}

// Goes straight to the two runners instead of _dispatch_query, choosing MCP whenever
// _should_use_mcp says so.
Json SondexDiscovery::get_index_status() {
  if (_should_use_mcp()) return _run_mcp_query("index_status");
  return _run_query("index-status");
}

Json SondexDiscovery::check_availability() {
  // No fallback here: the report tells whether the access in use works.
  const Json result = _should_use_mcp() ? _run_mcp_query("index_status") : _run_query("index-status");
  // Every failure report sets success, available and ready to false and records the mode in use,
  // so a caller can tell which access failed.
  auto unavailable = [&](Json error) {
    return Json{{"success", false},
                {"available", false},
                {"ready", false},
                {"mode", _effective_mode},
                {"error", std::move(error)}};
  };
  // A missing or falsy "success" counts as failure. The runner's error is passed on only when
  // truthy; otherwise "Unknown error" stands in.
  auto success = result.find("success");
  if (success == result.end() || !truthy(*success)) {
    auto error = result.find("error");
    return unavailable(error != result.end() && truthy(*error) ? *error : Json("Unknown error"));
  }
  // A successful answer whose data is missing or not an object, such as a list, still counts as
  // unavailable.
  auto data = result.find("data");
  if (data == result.end() || !data->is_object()) {
    return unavailable("Invalid index status response: expected a JSON object");
  }
  // The fallback applies only when the key is absent; a key present with null keeps null.
  auto field = [&](const char* key, Json fallback) {
    auto it = data->find(key);
    return it != data->end() ? *it : fallback;
  };
  const Json status = field("status", "unknown");
  const Json files_indexed = field("files_indexed", 0);
  const Json symbols_indexed = field("symbols_indexed", 0);
  // Only files_indexed is type-checked, because the ready test compares it as a number; status and
  // symbols_indexed are passed through as they came.
  if (!files_indexed.is_number()) {
    return unavailable("Invalid index status response: 'files_indexed' is not a number");
  }
  // Both conditions must hold: status "ready" with files_indexed 0 gives available true but ready
  // false, and a status that is not the string "ready" never makes it ready.
  const bool ready = status == "ready" && files_indexed.get<double>() > 0;
  // The success report repeats the raw status values alongside the derived ready flag and mode.
  return Json{{"success", true},
              {"available", true},
              {"ready", ready},
              {"status", status},
              {"files_indexed", files_indexed},
              {"symbols_indexed", symbols_indexed},
              {"mode", _effective_mode}};
}

}  // namespace quorvel::core::wayfinder

// SondexDiscovery: the system's one way of asking the code-index tool bramor-sondex about a
// repository, through its command-line program or its daemon. The scans of the code-index
// analyses build one record per call and ask catalogue queries; every query answers with a
// result map ("success", then "data" or "error", and "raw" for program answers) and never
// raises for an unreachable index.
//
// Program command line: `bramor-sondex query <tool> --<option> <value> ...`, each option the
// argument's key with "_" turned into "-", one JSON value on standard output, exit code 0 for an
// answer. Paged tools take `limit` and `offset` and answer with their list, `total_count` and
// `has_more`.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Callers read the result maps, so the full JSON type comes with this header.
#include "quorvel/base/json.hpp"
#include "quorvel/core/wayfinder/daemon_client.hpp"

namespace quorvel::core::wayfinder {

inline constexpr int DEFAULT_TIMEOUT = 60;  // seconds for one command-line query
inline constexpr int DEFAULT_LIMIT = 500;   // page size of the paged queries
inline constexpr int MAX_PAGES = 20;        // most pages one paged query fetches

// The requested access mode: "cli", "mcp" or "auto". Any other text given to the record is
// replaced by "cli" with a warning, so the type stays an open text.
using SondexMode = std::string;

// True for the three texts of SondexMode (whole, case-sensitive comparison).
bool is_sondex_mode(std::string_view mode) noexcept;

// Optional constructor arguments. `daemon_client_factory` is the test seam for the daemon side;
// empty means linkwire's client.
struct SondexOptions {
  int timeout = DEFAULT_TIMEOUT;
  SondexMode mode = "cli";
  DaemonClientFactory daemon_client_factory;
};

// Optional parameters of the catalogue queries. An optional text or list counts as given only
// when it is present and not empty.
struct ListFilesOptions {
  std::optional<std::string> pattern;
  std::optional<std::string> path;
  std::optional<std::string> component;
  bool include_stats = true;
  int limit = DEFAULT_LIMIT;
};
struct SearchSymbolsOptions {
  std::optional<std::string> kind;
  int limit = DEFAULT_LIMIT;
};
struct FileSymbolsOptions {
  std::optional<std::vector<std::string>> kinds;
  bool include_private = true;
};
struct ApiEndpointsOptions {
  std::optional<std::string> kind;
  int limit = 200;
};
struct CallersOptions {
  int depth = 2;
  int limit = 100;
};
struct ReferencesOptions {
  int limit = 100;
};
struct ImpactOptions {
  int depth = 3;
  bool include_tests = true;
};
struct TypeHierarchyOptions {
  std::string direction = "both";
  int depth = 5;
};
struct TestsForOptions {
  bool include_indirect = true;
};
struct DeadCodeOptions {
  std::optional<std::string> component;
  int limit = 200;
};
struct HotspotsOptions {
  std::string since = "30d";
  std::string group_by = "file";
  int limit = 50;
};
struct SearchCodeOptions {
  bool is_regex = false;
  std::optional<std::string> file_pattern;
  bool source_only = true;
  int limit = 100;
};

class SondexDiscovery {
 public:
  // `project_path` defaults to the current folder at this moment; it is kept as given (a
  // relative path stays relative). An unknown mode logs a warning and becomes "cli".
  // Does no input or output.
  explicit SondexDiscovery(std::optional<std::filesystem::path> project_path = std::nullopt,
                           SondexOptions options = {});
  ~SondexDiscovery();
  SondexDiscovery(SondexDiscovery&&) noexcept;
  SondexDiscovery& operator=(SondexDiscovery&&) noexcept;

  // Record fields. Changing them later reaches neither the effective mode nor an existing client.
  std::filesystem::path project_path;
  int timeout = DEFAULT_TIMEOUT;
  SondexMode mode = "cli";

  // The mode in use: "cli" or "mcp", or "auto" before an "auto" record's first routing decision.
  const std::string& effective_mode() const noexcept { return _effective_mode; }

  // SondexDiscovery(project_path='...', timeout=60, mode='cli'); the hidden fields are not shown.
  std::string to_string() const;

  // ---- Query catalogue: each returns the dispatcher's result map unchanged. ----
  Json list_files(const ListFilesOptions& options = {});
  Json search_symbols(const std::string& query, const SearchSymbolsOptions& options = {});
  Json get_file_symbols(const std::string& path, const FileSymbolsOptions& options = {});
  Json get_components();
  Json get_dependencies(const std::optional<std::string>& component = std::nullopt);
  Json get_api_endpoints(const ApiEndpointsOptions& options = {});
  Json get_callers(const std::string& fqn, const CallersOptions& options = {});
  Json get_references(const std::string& fqn, const ReferencesOptions& options = {});
  Json analyze_impact(const std::string& fqn, const ImpactOptions& options = {});
  Json get_type_hierarchy(const std::string& fqn, const TypeHierarchyOptions& options = {});
  Json get_tests_for(const std::string& path, const TestsForOptions& options = {});
  Json get_code_for_test(const std::string& path);
  Json find_circular_dependencies(const std::string& level = "component");
  Json get_dead_code(const DeadCodeOptions& options = {});
  Json get_hotspots(const HotspotsOptions& options = {});
  Json search_code(const std::string& query, const SearchCodeOptions& options = {});
  Json get_related_files(const std::string& path,
                         const std::optional<std::vector<std::string>>& relationship_types = std::nullopt);
  Json get_file_imports(const std::string& path);

  // One index-status query, daemon or program as the routing decision says; never falls back.
  Json get_index_status();

  // The availability report: on success {success, available, ready, status, files_indexed,
  // symbols_indexed, mode}; on failure {success, available, ready, mode, error}. One
  // index-status query, no fallback.
  Json check_availability();

  // ---- Internal operations, public so that the layer's own tests can drive them. ----

  // True when the next query goes to the daemon. An "auto" record probes the daemon here once.
  bool _should_use_mcp();
  // The record's daemon client, created on the first call. Raises what the factory raises.
  DaemonClient& _get_linkwire();
  // One daemon query; `args` null or empty sends an empty map.
  Json _run_mcp_query(const std::string& tool, const Json& args = nullptr);
  // True when `error_msg` reads as a connection failure (a fallback to the program is due).
  static bool _is_connection_error(std::string_view error_msg);
  Json _dispatch_query(const std::string& cli_tool, const std::string& mcp_tool, const Json& args = nullptr);

  // One program query; `timeout` of none or 0 means the record's timeout.
  Json _run_query(const std::string& tool, const Json& args = nullptr, std::optional<int> timeout = std::nullopt);

  Json _paginate_query(const std::string& tool, const Json& args = nullptr, int limit = DEFAULT_LIMIT,
                       const std::string& result_key = "symbols");
  Json _paginate_mcp_query(const std::string& tool, const Json& args = nullptr, int limit = DEFAULT_LIMIT,
                           const std::string& result_key = "symbols");
  Json _dispatch_paginated_query(const std::string& cli_tool, const std::string& mcp_tool, const Json& args = nullptr,
                                 int limit = DEFAULT_LIMIT, const std::string& result_key = "symbols");

  // True once the daemon client exists.
  bool has_daemon_client() const noexcept { return _linkwire != nullptr; }

 private:
  // When a daemon failure reads as a connection failure: warns, switches to "cli" for good and
  // answers true.
  bool _fall_back_on(const Json& failure);

  std::string _effective_mode = "cli";
  std::unique_ptr<DaemonClient> _linkwire;
  DaemonClientFactory _client_factory;
};

// The program's argument vector for one query: "bramor-sondex", "query", the tool, then one
// option and value per argument that is not null.
std::vector<std::string> build_command_line(const std::string& tool, const Json& args);

}  // namespace quorvel::core::wayfinder

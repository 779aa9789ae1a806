// What every scan of the code-index analyses shares: the call's paths and discovery record, the
// availability gate, how a query's answer is taken, and the data-file writer. Used by the scan
// sources of this library only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "quorvel/base/json.hpp"
#include "quorvel/core/wayfinder/sondex_discovery.hpp"

namespace quorvel::core::fathomer {

// The module's logger name; of the scans only the deep dive writes to it.
inline constexpr std::string_view LOGGER_NAME = "quorvel.core.fathomer";

// One scan call: the two paths exactly as given (neither made absolute nor resolved) and the
// call's own discovery record, built with the given mode, the layer's default time-out and the
// given daemon client factory (empty: linkwire's client). Construction does no input or output.
struct ScanFrame {
  ScanFrame(const std::filesystem::path& project_path, const std::filesystem::path& data_dir,
            const wayfinder::SondexMode& mode, const wayfinder::DaemonClientFactory& daemon_client_factory = {});

  std::filesystem::path project_path;
  std::filesystem::path data_dir;
  wayfinder::SondexDiscovery discovery;

  // `data_dir` joined with a data file's fixed name.
  std::filesystem::path output_path(std::string_view file_name) const;
};

// {"success": false, "error": "bramor-sondex not available or index not ready"}, a new map for
// every call.
Json gate_answer();

// True when an availability report says both "success" and "ready".
bool is_ready(const Json& report);

// A query result's "data" when its "success" holds, else null (a failed query adds nothing).
const Json* query_data(const Json& result);

// The list under `key` in a successful query's data, moved out of `result`. An empty list when
// the query failed, or when the data is not a map or the key is absent or holds anything but a
// list: a value of another type is read as absent, never iterated as if it were a list.
Json take_list(Json& result, std::string_view key);

// Replaces the file at `path` with `data` as JSON text: indent 2, members in insertion order,
// non-ASCII characters as \uXXXX escapes (invalid UTF-8 replaced), no line break at the end.
// Creates the parent folder and its ancestors as needed. The replacement is atomic (a unique
// temporary file in the same folder, written whole, synced, renamed over the target), so an
// interrupted or failed write leaves the previous file whole. Raises FileSystemError naming the
// path when the folder cannot be created or the file cannot be written.
void _write_json(const Json& data, const std::filesystem::path& path);

}  // namespace quorvel::core::fathomer

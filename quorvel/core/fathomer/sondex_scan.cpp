// The first scan of an analysis: index status, file manifest and technology stack.
#include <filesystem>

#include "quorvel/base/path_text.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/fathomer/fathomer.hpp"
#include "quorvel/core/fathomer/frame.hpp"
#include "quorvel/core/fathomer/tech_stack.hpp"

namespace quorvel::core::fathomer {
namespace {

// The report's error text, or `fallback` when it carries none.
Json error_or(const Json& result, const char* fallback) {
  // An error that is absent or not truthy falls back; a non-text error is turned into text with
  // py_str.
  const Json* error = member(result, "error");
  if (error == nullptr || !truthy(*error)) return fallback;
  return error->is_string() ? *error : Json(py_str(*error));
}

// "mode" tells where the scan stopped: "none" before any index query ran, "cli" when the file
// listing failed.
Json failure(Json error, const char* mode) {
  return Json{{"success", false}, {"error", std::move(error)}, {"mode", mode}};
}

// One manifest entry: path ("" when missing), language (null when missing), symbol_count (0).
Json manifest_entry(const Json& file) {
  return Json{{"path", value_or(file, "path", "")},
              {"language", value_or(file, "language", nullptr)},
              {"symbol_count", value_or(file, "symbol_count", 0)}};
}

// The project path made absolute with symbolic links resolved; a path that does not exist is
// resolved as far as it does.
std::string resolved_text(const std::filesystem::path& path) {
  std::error_code ec;
  // A missing tail is kept as written after the existing part is resolved; any error turns to the
  // plain absolute path, lexically normalised.
  std::filesystem::path absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  if (ec) absolute = std::filesystem::absolute(path).lexically_normal();
  return path_text(absolute);
}

}  // namespace

Json sondex_scan(const std::filesystem::path& project_path, const std::filesystem::path& data_dir,
                 const SondexMode& mode, const DaemonClientFactory& daemon_client_factory) {
  ScanFrame frame(project_path, data_dir, mode, daemon_client_factory);
  const Json report = frame.discovery.check_availability();
  // Unavailability and an index that is still building get separate messages. The second check
  // differs from the first only in "ready", so it is reached only with a successful report.
  if (const Json* success = member(report, "success"); success == nullptr || !truthy(*success)) {
    return failure(error_or(report, "bramor-sondex not available"), "none");
  }
  if (!is_ready(report)) {
    return failure("Index not ready. Status: " + py_str(value_or(report, "status", "unknown")), "none");
  }

  Json components_result = frame.discovery.get_components();
  // A failed components query is not fatal: it leaves the component list and the names empty.
  Json components = take_list(components_result, "components");
  Json names = Json::array();
  for (const Json& component : components) {
    // A component that is not a map has no name.
    const Json* name = member(component, "name");
    // Names stay aligned one to one with components, and a name that is present is copied whatever
    // its type.
    names.push_back(name != nullptr ? *name : Json(""));
  }

  Json files_result = frame.discovery.list_files();
  // Only the file listing is required; without it there is no manifest or stack to write.
  if (query_data(files_result) == nullptr) return failure(error_or(files_result, "Failed to list files"), "cli");
  Json files = take_list(files_result, "files");

  Json endpoints_result = frame.discovery.get_api_endpoints({.limit = 100});
  // Only the number of endpoints is kept, at most the 100 asked for.
  const std::size_t endpoint_count = take_list(endpoints_result, "endpoints").size();

  // Raises TypeError for a malformed file list, before any file is written.
  Json stack = _extract_tech_stack(files);
  const std::string effective_mode = frame.discovery.effective_mode();

  Json status = object_with_capacity(5);
  status["mode"] = effective_mode;
  status["indexed_files"] = value_or(report, "files_indexed", 0);
  status["indexed_symbols"] = value_or(report, "symbols_indexed", 0);
  // This is a copy, since `names` is still counted for the summary.
  status["components"] = names;
  Json cache = object_with_capacity(3);
  cache["components"] = std::move(components);
  cache["file_count"] = files.size();
  cache["api_endpoints_count"] = endpoint_count;
  status["discovery_cache"] = std::move(cache);

  Json entries = Json::array();
  entries.get_ref<Json::array_t&>().reserve(files.size());
  for (const Json& file : files) entries.push_back(manifest_entry(file));
  Json manifest = object_with_capacity(4);
  manifest["project_path"] = resolved_text(frame.project_path);
  manifest["total_files"] = files.size();
  manifest["files"] = std::move(entries);
  manifest["source"] = "bramor-sondex";

  const auto status_path = frame.output_path("sondex-status.json");
  const auto manifest_path = frame.output_path("file-manifest.json");
  const auto stack_path = frame.output_path("tech-stack.json");
  // Written in turn: a failure on a later file leaves the earlier ones in place.
  _write_json(status, status_path);
  _write_json(manifest, manifest_path);
  _write_json(stack, stack_path);

  Json summary = object_with_capacity(6);
  summary["success"] = true;
  summary["mode"] = effective_mode;
  summary["files_enumerated"] = files.size();
  summary["components_detected"] = names.size();
  // Always present, because _extract_tech_stack sets it.
  summary["primary_language"] = stack["primary_language"];
  summary["outputs"] = Json::array({path_text(status_path), path_text(manifest_path), path_text(stack_path)});
  return summary;
}

}  // namespace quorvel::core::fathomer

// deep_dive_scan: chosen files and symbols analysed in depth, merged into
// "deep-dive-patterns.json" under its lock file, so that calls in several processes add up.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/log.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/core/fathomer/deep_dive.hpp"
#include "quorvel/core/fathomer/deep_merge.hpp"
#include "quorvel/core/fathomer/fathomer.hpp"
#include "quorvel/core/fathomer/frame.hpp"

namespace quorvel::core::fathomer {
namespace fs = std::filesystem;
namespace {

const log::Logger& logger() { return log::get_logger(LOGGER_NAME); }

// The deep-dive file grows with every chunk merged into it, so it may pass the state files' limit
// long before it is unreasonable; a file over this one is kept aside like an unreadable one.
constexpr std::uintmax_t MAX_DEEP_DIVE_BYTES = 512ULL * 1024 * 1024;

void set_if_answered(Json& analysis, const char* key, const Json& answer) {
  if (const Json* data = query_data(answer)) analysis[key] = *data;
}

void set_list_if_answered(Json& analysis, const char* key, Json answer) {
  if (query_data(answer) != nullptr) analysis[key] = take_list(answer, key);
}

Json analyse_files(wayfinder::SondexDiscovery& discovery, const std::vector<std::string>& files) {
  // A path given twice keeps its first place and its last analysis.
  Json section = Json::object();
  ObjectIndex index(section, files.size());
  for (const auto& path : files) {
    Json analysis = {{"path", path}};
    set_list_if_answered(analysis, "symbols", discovery.get_file_symbols(path));
    set_if_answered(analysis, "imports", discovery.get_file_imports(path));
    set_if_answered(analysis, "related", discovery.get_related_files(path));
    set_if_answered(analysis, "tests", discovery.get_tests_for(path));
    index.put(path, std::move(analysis));
  }
  return section;
}

Json analyse_symbols(wayfinder::SondexDiscovery& discovery, const std::vector<std::string>& fqns) {
  Json section = Json::object();
  ObjectIndex index(section, fqns.size());
  for (const auto& fqn : fqns) {
    Json analysis = {{"fqn", fqn}};
    set_list_if_answered(analysis, "callers", discovery.get_callers(fqn, {.depth = 2}));
    set_list_if_answered(analysis, "references", discovery.get_references(fqn));
    set_if_answered(analysis, "impact", discovery.analyze_impact(fqn));
    set_if_answered(analysis, "hierarchy", discovery.get_type_hierarchy(fqn));
    index.put(fqn, std::move(analysis));
  }
  return section;
}

// Renames the unreadable file aside under a name that is not taken; raises when it cannot.
fs::path keep_aside(const fs::path& output_path, const LockClock& clock) {
  const std::string stem = output_path.string() + ".corrupt-" + std::to_string(std::llround(std::floor(clock.now())));
  fs::path kept = stem;
  for (int n = 2; fs::symlink_status(kept).type() != fs::file_type::not_found; ++n) {
    kept = stem + "-" + std::to_string(n);
  }
  if (::rename(output_path.c_str(), kept.c_str()) != 0) throw_path_error(errno, output_path);
  logger().warning("Kept the unreadable deep-dive data as " + path_text(kept));
  return kept;
}

// The earlier file's content when it can be merged; null when the merge starts fresh.
Json read_earlier(const fs::path& output_path, const LockClock& clock) {
  std::error_code ec;
  if (!fs::exists(output_path, ec)) return nullptr;
  bool gone = false;
  try {
    Json existing = parse_json_strict(read_file(output_path, MAX_DEEP_DIVE_BYTES));
    if (is_deep_dive_layout(existing)) return existing;
  } catch (const NotFoundError&) {
    gone = true;
  } catch (const Error&) {
    // Unreadable, not a regular file, over the limit, not JSON or not UTF-8: kept aside below
    // like any other unmergeable file.
  }
  logger().debug("Existing deep-dive data corrupted or unreadable, starting fresh");
  // Gone since the existence test: nothing to keep. Anything else holds earlier work.
  if (!gone) keep_aside(output_path, clock);
  return nullptr;
}

}  // namespace

MergeCounts _merge_into_deep_dive_file(const fs::path& output_path, Json& results, const LockClock& clock) {
  MergeCounts counts;
  Json existing = read_earlier(output_path, clock);
  if (!existing.is_null()) {
    // Each call takes only its own section out of `existing`; the other one stays in place.
    auto [files, files_merged] = _merge_dict_section(std::move(existing), results, "files");
    auto [symbols, symbols_merged] = _merge_dict_section(std::move(existing), results, "symbols");
    // Assigned member by member: a braced list would copy both sections whole.
    results["files"] = std::move(files);
    results["symbols"] = std::move(symbols);
    counts = {.files = files_merged, .symbols = symbols_merged};
  }
  _write_json(results, output_path);
  return counts;
}

Json DeepDiveScanResult::to_dict() const {
  Json map = {{"success", success}};
  if (files_analyzed) map["files_analyzed"] = *files_analyzed;
  if (symbols_analyzed) map["symbols_analyzed"] = *symbols_analyzed;
  if (files_merged) map["files_merged"] = *files_merged;
  if (symbols_merged) map["symbols_merged"] = *symbols_merged;
  if (output) map["output"] = *output;
  if (error) map["error"] = *error;
  return map;
}

DeepDiveScanResult deep_dive_scan(const fs::path& project_path, const fs::path& data_dir,
                                  const std::optional<std::vector<std::string>>& files,
                                  const std::optional<std::vector<std::string>>& fqns, const SondexMode& mode,
                                  const DeepDiveOptions& options) {
  ScanFrame frame(project_path, data_dir, mode, options.daemon_client_factory);
  if (!is_ready(frame.discovery.check_availability())) {
    return {.success = false, .error = gate_answer()["error"].get<std::string>()};
  }

  // The index is asked before the lock is taken: the lock covers only the file.
  Json results = {{"files", files && !files->empty() ? analyse_files(frame.discovery, *files) : Json::object()},
                  {"symbols", fqns && !fqns->empty() ? analyse_symbols(frame.discovery, *fqns) : Json::object()}};

  const fs::path output_path = frame.output_path("deep-dive-patterns.json");
  const fs::path lock_path = fs::path(output_path).replace_extension(".lock");
  MergeCounts counts;
  try {
    _file_lock(
        lock_path, [&] { counts = _merge_into_deep_dive_file(output_path, results, options.clock); }, options.lock,
        options.clock);
  } catch (const TimeoutError& e) {
    return {.success = false, .error = e.what()};
  }
  return {.success = true,
          .files_analyzed = static_cast<std::int64_t>(results["files"].size()),
          .symbols_analyzed = static_cast<std::int64_t>(results["symbols"].size()),
          .files_merged = static_cast<std::int64_t>(counts.files),
          .symbols_merged = static_cast<std::int64_t>(counts.symbols),
          .output = path_text(output_path)};
}

}  // namespace quorvel::core::fathomer

// config_scan: the project's configuration files by glob, and source lines that mention
// configuration, into "config-analysis.json".
#include <cstdint>

#include "quorvel/base/path_text.hpp"
#include "quorvel/core/fathomer/audit_rules.hpp"
#include "quorvel/core/fathomer/fathomer.hpp"
#include "quorvel/core/fathomer/frame.hpp"

namespace quorvel::core::fathomer {
// Groups configuration files by glob into "config-analysis.json" and records source lines that
// match a configuration regex. It returns a summary of the file count, the group count and the
// output path.
Json config_scan(const std::filesystem::path& project_path, const std::filesystem::path& data_dir,
                 const SondexMode& mode, const DaemonClientFactory& daemon_client_factory) {
  ScanFrame frame(project_path, data_dir, mode, daemon_client_factory);
  if (!is_ready(frame.discovery.check_availability())) return gate_answer();

  // Ten groups at most, so the ordered map's own lookup is cheap here.
  Json groups = Json::object();
  std::int64_t total = 0;
  for (const auto& glob : CONFIG_PATTERNS()) {
    // Each glob lists at most 100 files, so a group can be cut short in a large project.
    Json listing = frame.discovery.list_files({.pattern = glob, .limit = 100});
    const Json files = take_list(listing, "files");
    // A glob that matches nothing creates no group, so "categories" counts only the groups that
    // have files.
    if (files.empty()) continue;
    Json& group = groups[_config_group_key(glob)];
    if (group.is_null()) group = Json::array();
    for (const Json& file : files) {
      // Only each file's path and language are kept.
      group.push_back(pick(file, {"path", "language"}));
    }
    total += static_cast<std::int64_t>(files.size());
  }

  // The regex search asks for up to 50 matches, but only the first 20 are written under
  // "config_references".
  Json search = frame.discovery.search_code("config|settings|configuration",
                                            {.is_regex = true, .source_only = true, .limit = 50});
  const std::size_t categories = groups.size();
  Json data = {{"config_files", std::move(groups)},
               {"total_files", total},
               {"config_references", first_entries(take_list(search, "matches"), 20)},
               {"patterns_searched", CONFIG_PATTERNS()}};
  const auto output = frame.output_path("config-analysis.json");
  _write_json(data, output);
  return Json{
      {"success", true}, {"config_files_found", total}, {"categories", categories}, {"output", path_text(output)}};
}

}  // namespace quorvel::core::fathomer

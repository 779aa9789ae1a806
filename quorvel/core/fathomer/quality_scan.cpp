// quality_scan: dependency cycles between components, dead code and change hotspots, with a
// quality score and grade, into "quality-gates.json".
#include <cstdint>

#include "quorvel/base/path_text.hpp"
#include "quorvel/core/fathomer/audit_rules.hpp"
#include "quorvel/core/fathomer/fathomer.hpp"
#include "quorvel/core/fathomer/frame.hpp"

namespace quorvel::core::fathomer {

Json quality_scan(const std::filesystem::path& project_path, const std::filesystem::path& data_dir,
                  const SondexMode& mode, const DaemonClientFactory& daemon_client_factory) {
  // The frame lives only for this call, so each scan asks the index afresh; an index that is
  // unavailable or not ready yields the shared failure answer before any query is sent or any file
  // is touched.
  ScanFrame frame(project_path, data_dir, mode, daemon_client_factory);
  if (!is_ready(frame.discovery.check_availability())) return gate_answer();

  Json cycles_answer = frame.discovery.find_circular_dependencies("component");
  // take_list moves the list out of its answer, so each answer is read once; a failed query simply
  // contributes an empty list.
  Json cycles = take_list(cycles_answer, "cycles");

  Json dead_answer = frame.discovery.get_dead_code({.limit = 100});
  Json dead_code = Json::array();
  for (const Json& symbol : take_list(dead_answer, "symbols")) {
    // Each dead symbol is cut down to these four members before it is stored.
    dead_code.push_back(pick(symbol, {"name", "file", "fqn", "kind"}));
  }

  Json file_answer = frame.discovery.get_hotspots({.since = "30d", .limit = 30});
  Json file_hotspots = take_list(file_answer, "hotspots");
  Json component_answer = frame.discovery.get_hotspots({.since = "30d", .group_by = "component", .limit = 20});
  Json component_hotspots = take_list(component_answer, "hotspots");

  // The counts are taken from the full lists before first_entries receives them, so the file and
  // the summary report every cycle and symbol returned. The hotspot count covers the file hotspots
  // only, not the component ones.
  const auto cycle_count = static_cast<std::int64_t>(cycles.size());
  const auto dead_count = static_cast<std::int64_t>(dead_code.size());
  const auto hotspot_count = static_cast<std::int64_t>(file_hotspots.size());
  // The score depends only on cycles and dead code; hotspots do not enter it.
  Json score = _calculate_quality_score(cycle_count, dead_count);
  // `score` is copied into the file's data here and only moved into the summary below, so this
  // order must stay.
  const Json data = {
      {"circular_dependencies", {{"count", cycle_count}, {"cycles", first_entries(std::move(cycles), 20)}}},
      {"dead_code", {{"count", dead_count}, {"symbols", first_entries(std::move(dead_code), 50)}}},
      {"hotspots",
       {{"files", first_entries(std::move(file_hotspots), 30)},
        {"components", first_entries(std::move(component_hotspots), 20)}}},
      {"quality_score", score}};
  const auto output = frame.output_path("quality-gates.json");
  // A failed write raises, so no success summary is returned without the file.
  _write_json(data, output);
  return Json{{"success", true},           {"circular_dependencies", cycle_count}, {"dead_code_symbols", dead_count},
              {"hotspots", hotspot_count}, {"quality_score", std::move(score)},    {"output", path_text(output)}};
}

}  // namespace quorvel::core::fathomer

#include "quorvel/core/state/wiki_state.hpp"

#include "quorvel/core/state/state_values.hpp"
#include "quorvel/core/utils/utils.hpp"

namespace quorvel::core::state {
using values::get_or;

Json WikiState::to_dict() const {
  Json out = Json::object();
  out["schema_version"] = schema_version;
  out["workflow"] = workflow;
  out["current_stage"] = current_stage;
  out["current_stage_num"] = current_stage_num;
  out["current_status"] = current_status;
  out["workflow_complete"] = workflow_complete;
  out["started"] = started;
  out["last_updated"] = last_updated;
  out["completed"] = completed;
  out["stages_complete"] = stages_complete;
  out["stages_skipped"] = stages_skipped;
  out["output_dir"] = output_dir;
  out["files_at_generation"] = files_at_generation;
  out["symbols_at_generation"] = symbols_at_generation;
  out["components_generated"] = components_generated;
  out["business_context_file"] = business_context_file;
  out["stage_artifacts"] = stage_artifacts;
  out["discovery_cache"] = discovery_cache;
  out["sondex_mode"] = sondex_mode;
  return out;
}

WikiState WikiState::from_dict(const Json& data) {
  values::require_object(data, "The wiki state");
  std::string mode = values::mode_from_state_map(data, "cli");
  return WikiState{
      .schema_version = get_or(data, "schema_version", constants::SCHEMA_VERSION),
      .workflow = get_or(data, "workflow", "deepwiki"),
      .current_stage = get_or(data, "current_stage", ""),
      .current_stage_num = get_or(data, "current_stage_num", 1),
      .current_status = get_or(data, "current_status", ""),
      .workflow_complete = get_or(data, "workflow_complete", false),
      .started = get_or(data, "started", nullptr),
      .last_updated = get_or(data, "last_updated", nullptr),
      .completed = get_or(data, "completed", nullptr),
      .stages_complete = get_or(data, "stages_complete", Json::array()),
      .stages_skipped = get_or(data, "stages_skipped", Json::array()),
      .output_dir = get_or(data, "output_dir", "wiki"),
      .files_at_generation = get_or(data, "files_at_generation", 0),
      .symbols_at_generation = get_or(data, "symbols_at_generation", 0),
      .components_generated = get_or(data, "components_generated", Json::array()),
      .business_context_file = get_or(data, "business_context_file", ""),
      .stage_artifacts = get_or(data, "stage_artifacts", Json::object()),
      .discovery_cache = get_or(data, "discovery_cache", Json::object()),
      .sondex_mode = std::move(mode),
  };
}

std::string WikiState::to_json(int indent) const { return utils::safe_json_dumps(to_dict(), indent); }

WikiState WikiState::from_json(std::string_view json_str) {
  return from_dict(utils::safe_json_loads(json_str, Json::object()));
}

}  // namespace quorvel::core::state

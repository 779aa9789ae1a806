#include "quorvel/core/state/analysis_state.hpp"

#include "quorvel/core/state/state_values.hpp"
#include "quorvel/core/utils/utils.hpp"

namespace quorvel::core::state {
using values::get_or;

Json AnalysisInputs::to_dict() const {
  Json out = Json::object();
  out["scope"] = scope;
  out["context"] = context;
  out["concern_type"] = concern_type;
  out["current_impl"] = current_impl;
  out["target_impl"] = target_impl;
  return out;
}

AnalysisInputs AnalysisInputs::from_dict(const Json& data) {
  values::require_object(data, "The analysis inputs");
  return AnalysisInputs{
      .scope = get_or(data, "scope", ""),
      .context = get_or(data, "context", ""),
      .concern_type = get_or(data, "concern_type", ""),
      .current_impl = get_or(data, "current_impl", ""),
      .target_impl = get_or(data, "target_impl", ""),
  };
}

Json AnalysisState::to_dict() const {
  Json out = Json::object();
  out["schema_version"] = schema_version;
  out["workflow"] = workflow;
  out["current_stage"] = current_stage;
  out["current_stage_num"] = current_stage_num;
  out["workflow_complete"] = workflow_complete;
  out["started"] = started;
  out["completed"] = completed;
  out["project_path"] = project_path;
  out["git_branch"] = git_branch;
  out["inputs"] = inputs.to_dict();
  out["stages"] = stages;
  out["stages_complete"] = stages_complete;
  out["modernization_preferences"] = modernization_preferences;
  out["sondex_mode"] = sondex_mode;
  out["discovery_cache"] = discovery_cache;
  return out;
}

AnalysisState AnalysisState::from_dict(const Json& data) {
  values::require_object(data, "The analysis state");
  // The mode is read first, so its warning comes before any other failure.
  std::string mode = values::mode_from_state_map(data, "cli");
  return AnalysisState{
      .schema_version = get_or(data, "schema_version", constants::SCHEMA_VERSION),
      .workflow = get_or(data, "workflow", "analyze-project"),
      .current_stage = get_or(data, "current_stage", ""),
      .current_stage_num = get_or(data, "current_stage_num", 1),
      .workflow_complete = get_or(data, "workflow_complete", false),
      .started = get_or(data, "started", nullptr),
      .completed = get_or(data, "completed", nullptr),
      .project_path = get_or(data, "project_path", ""),
      .git_branch = get_or(data, "git_branch", nullptr),
      .inputs = AnalysisInputs::from_dict(get_or(data, "inputs", Json::object())),
      .stages = get_or(data, "stages", Json::object()),
      .stages_complete = get_or(data, "stages_complete", Json::array()),
      .modernization_preferences = get_or(data, "modernization_preferences", Json::object()),
      .sondex_mode = std::move(mode),
      .discovery_cache = get_or(data, "discovery_cache", Json::object()),
  };
}

std::string AnalysisState::to_json(int indent) const { return utils::safe_json_dumps(to_dict(), indent); }

AnalysisState AnalysisState::from_json(std::string_view json_str) {
  return from_dict(utils::safe_json_loads(json_str, Json::object()));
}

}  // namespace quorvel::core::state

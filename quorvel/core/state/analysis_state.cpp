/*
 * Converts the analysis records to and from JSON maps and text using tables that pair each key
 * with its member, so writing and reading walk the same fields in the same order. to_dict writes
 * the first table, the nested inputs map, the middle table, the mode and the last table, and that
 * order is the key order of the state file. from_dict reads the same tables, takes the mode first
 * and reads the inputs only when their key is present.
 */
#include "quorvel/core/state/analysis_state.hpp"

#include "quorvel/core/state/state_values.hpp"
#include "quorvel/core/utils/utils.hpp"

namespace quorvel::core::state {

namespace {

// Key and member pairs for the inputs; put_fields and take_fields walk this table in order, so
// reordering it reorders the inputs map.
constexpr values::Field<AnalysisInputs> INPUT_FIELDS[] = {
    {"scope", &AnalysisInputs::scope},
    {"context", &AnalysisInputs::context},
    {"concern_type", &AnalysisInputs::concern_type},
    {"current_impl", &AnalysisInputs::current_impl},
    {"target_impl", &AnalysisInputs::target_impl},
};

// The file's order puts "inputs" after these, then the next ones, then the mode and the cache.
constexpr values::Field<AnalysisState> FIELDS_BEFORE_INPUTS[] = {
    {"schema_version", &AnalysisState::schema_version},
    {"workflow", &AnalysisState::workflow},
    {"current_stage", &AnalysisState::current_stage},
    {"current_stage_num", &AnalysisState::current_stage_num},
    {"workflow_complete", &AnalysisState::workflow_complete},
    {"started", &AnalysisState::started},
    {"completed", &AnalysisState::completed},
    {"project_path", &AnalysisState::project_path},
    {"git_branch", &AnalysisState::git_branch},
};
// The tables are split around "sondex_mode" because the mode is not a Json member, so it is
// written and read by hand between this table and the next.
constexpr values::Field<AnalysisState> FIELDS_BEFORE_MODE[] = {
    {"stages", &AnalysisState::stages},
    {"stages_complete", &AnalysisState::stages_complete},
    {"modernization_preferences", &AnalysisState::modernization_preferences},
};
constexpr values::Field<AnalysisState> FIELDS_AFTER_MODE[] = {
    {"discovery_cache", &AnalysisState::discovery_cache},
};

}  // namespace

Json AnalysisInputs::to_dict() const {
  Json out = Json::object();
  values::put_fields(out, *this, INPUT_FIELDS);
  return out;
}

AnalysisInputs AnalysisInputs::from_dict(const Json& data) {
  values::require_object(data, "The analysis inputs");
  AnalysisInputs inputs;
  values::take_fields(data, inputs, INPUT_FIELDS);
  return inputs;
}

Json AnalysisState::to_dict() const {
  Json out = Json::object();
  values::put_fields(out, *this, FIELDS_BEFORE_INPUTS);
  // The inputs are a struct rather than a Json, so they go through their own to_dict to nest as a
  // map.
  out["inputs"] = inputs.to_dict();
  values::put_fields(out, *this, FIELDS_BEFORE_MODE);
  out["sondex_mode"] = sondex_mode;
  values::put_fields(out, *this, FIELDS_AFTER_MODE);
  return out;
}

AnalysisState AnalysisState::from_dict(const Json& data) {
  values::require_object(data, "The analysis state");
  AnalysisState state;
  // The mode is read first, so its warning comes before any other failure.
  state.sondex_mode = values::mode_from_state_map(data, "cli");
  values::take_fields(data, state, FIELDS_BEFORE_INPUTS);
  // A missing "inputs" key leaves the default inputs; a present value that is not an object raises
  // through AnalysisInputs::from_dict.
  if (const auto it = data.find("inputs"); it != data.end()) state.inputs = AnalysisInputs::from_dict(*it);
  values::take_fields(data, state, FIELDS_BEFORE_MODE);
  // The mode key is in no table, so it is not read a second time here.
  values::take_fields(data, state, FIELDS_AFTER_MODE);
  return state;
}

std::string AnalysisState::to_json(int indent) const { return utils::safe_json_dumps(to_dict(), indent); }

AnalysisState AnalysisState::from_json(std::string_view json_str) {
  // Text that does not parse becomes an empty object, which from_dict reads as all defaults with
  // mode "cli" because the mode key is missing.
  return from_dict(utils::safe_json_loads(json_str, Json::object()));
}

}  // namespace quorvel::core::state

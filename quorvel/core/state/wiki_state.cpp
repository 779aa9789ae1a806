/*
 * Converts the wiki workflow record to and from JSON by walking one field table. The access mode
 * is kept out of the table because it needs checking and a fallback. from_dict starts from a
 * default record, so keys absent from the data keep their defaults and keys outside the table are
 * ignored.
 */
#include "quorvel/core/state/wiki_state.hpp"

#include "quorvel/core/state/state_values.hpp"
#include "quorvel/core/utils/utils.hpp"

namespace quorvel::core::state {

namespace {

constexpr values::Field<WikiState> WIKI_FIELDS[] = {
    {"schema_version", &WikiState::schema_version},
    {"workflow", &WikiState::workflow},
    {"current_stage", &WikiState::current_stage},
    {"current_stage_num", &WikiState::current_stage_num},
    {"current_status", &WikiState::current_status},
    {"workflow_complete", &WikiState::workflow_complete},
    {"started", &WikiState::started},
    {"last_updated", &WikiState::last_updated},
    {"completed", &WikiState::completed},
    {"stages_complete", &WikiState::stages_complete},
    {"stages_skipped", &WikiState::stages_skipped},
    {"output_dir", &WikiState::output_dir},
    {"files_at_generation", &WikiState::files_at_generation},
    {"symbols_at_generation", &WikiState::symbols_at_generation},
    {"components_generated", &WikiState::components_generated},
    {"business_context_file", &WikiState::business_context_file},
    {"stage_artifacts", &WikiState::stage_artifacts},
    {"discovery_cache", &WikiState::discovery_cache},
};

}  // namespace

Json WikiState::to_dict() const {
  Json out = Json::object();
  values::put_fields(out, *this, WIKI_FIELDS);
  // The mode is always written, never left out.
  out["sondex_mode"] = sondex_mode;
  return out;
}

WikiState WikiState::from_dict(const Json& data) {
  // A value that is not an object, such as an array, is refused before any field is read.
  values::require_object(data, "The wiki state");
  WikiState state;
  // A missing or null mode becomes "cli"; an invalid one also becomes "cli", after a logged
  // warning.
  state.sondex_mode = values::mode_from_state_map(data, "cli");
  values::take_fields(data, state, WIKI_FIELDS);
  return state;
}

std::string WikiState::to_json(int indent) const { return utils::safe_json_dumps(to_dict(), indent); }

WikiState WikiState::from_json(std::string_view json_str) {
  return from_dict(utils::safe_json_loads(json_str, Json::object()));
}

}  // namespace quorvel::core::state

#include "quorvel/core/state/feature_state.hpp"

#include <utility>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/log.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/state/state_values.hpp"
#include "quorvel/core/utils/utils.hpp"

namespace quorvel::core::state {
using values::find_field;
using values::require_object;
using values::take_field;

Json PromptState::to_dict() const {
  Json out = Json::object();
  out["status"] = status;
  out["current_stage"] = current_stage;
  out["started"] = started;
  out["completed"] = completed;
  out["artifacts"] = artifacts;
  if (!iterations.is_null()) out["iterations"] = iterations;
  if (!target_coverage.is_null()) out["target_coverage"] = target_coverage;
  if (!current_coverage.is_null()) out["current_coverage"] = current_coverage;
  return out;
}

PromptState PromptState::from_dict(Json data, std::string_view where) {
  require_object(data, where);
  PromptState p;
  take_field(data, "status", p.status);
  take_field(data, "current_stage", p.current_stage);
  take_field(data, "started", p.started);
  take_field(data, "completed", p.completed);
  take_field(data, "artifacts", p.artifacts);
  take_field(data, "iterations", p.iterations);
  take_field(data, "target_coverage", p.target_coverage);
  take_field(data, "current_coverage", p.current_coverage);
  return p;
}

FeatureMetadata::FeatureMetadata(Json short_name_arg, Json description_arg, Json jira_arg, Json created_arg)
    : short_name(std::move(short_name_arg)),
      description(std::move(description_arg)),
      jira(std::move(jira_arg)),
      created(std::move(created_arg)) {}

Json FeatureMetadata::to_dict() const {
  Json out = Json::object();
  out["short_name"] = short_name;
  out["description"] = description;
  out["jira"] = jira;
  out["created"] = created;
  return out;
}

FeatureMetadata FeatureMetadata::from_dict(Json data) {
  require_object(data, "'feature'");
  FeatureMetadata m("", "");
  take_field(data, "short_name", m.short_name);
  take_field(data, "description", m.description);
  take_field(data, "jira", m.jira);
  take_field(data, "created", m.created);
  return m;
}

PromptState* FeatureState::prompt(std::string_view name) noexcept {
  return const_cast<PromptState*>(std::as_const(*this).prompt(name));
}

const PromptState* FeatureState::prompt(std::string_view name) const noexcept {
  const PromptState* fields[] = {&specify, &clarify,   &plan,   &tasks, &checklist,
                                 &analyze, &implement, &review, &tests, &deepwiki};
  for (std::size_t i = 0; i < PROMPT_NAMES.size(); ++i) {
    if (PROMPT_NAMES[i] == name) return fields[i];
  }
  return nullptr;
}

Json FeatureState::to_dict() const {
  Json out = Json::object();
  out["schema_version"] = schema_version;
  out["feature"] = feature.to_dict();
  for (std::string_view name : PROMPT_NAMES) out[std::string(name)] = prompt(name)->to_dict();
  out["sondex_mode"] = sondex_mode;
  return out;
}

std::string FeatureState::to_json(int indent) const { return utils::safe_json_dumps(to_dict(), indent); }

FeatureState FeatureState::from_dict(Json data) {
  require_object(data, "the feature state");
  FeatureState s;
  // The mode is read first, so its warning comes before any other failure of the record.
  s.sondex_mode = values::mode_from_state_map(data, "none");
  take_field(data, "schema_version", s.schema_version);
  if (Json* feature = find_field(data, "feature")) s.feature = FeatureMetadata::from_dict(std::move(*feature));
  for (std::string_view name : PROMPT_NAMES) {
    if (Json* entry = find_field(data, name)) {
      *s.prompt(name) = PromptState::from_dict(std::move(*entry), "'" + std::string(name) + "'");
    }
  }
  return s;
}

FeatureState FeatureState::from_json(std::string_view json_str) {
  return from_dict(utils::safe_json_loads(json_str, Json::object()));
}

}  // namespace quorvel::core::state

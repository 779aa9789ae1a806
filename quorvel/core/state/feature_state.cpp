/*
 * Converts the feature state records to and from JSON objects. Each metadata and prompt record has
 * a key table that drives both directions: values::put_fields writes the fields in table order and
 * values::take_fields reads them back, so a new field needs one table entry. FeatureState builds
 * its top level by hand. It walks PROMPT_NAMES and reaches each prompt member through prompt(),
 * which maps a name to a member by position.
 */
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

namespace {

// The order here is the key order of the file form. The entries flagged true are the three that
// the header says are written only when they hold a value.
constexpr values::Field<PromptState> PROMPT_FIELDS[] = {
    {"status", &PromptState::status},
    {"current_stage", &PromptState::current_stage},
    {"started", &PromptState::started},
    {"completed", &PromptState::completed},
    {"artifacts", &PromptState::artifacts},
    {"iterations", &PromptState::iterations, true},
    {"target_coverage", &PromptState::target_coverage, true},
    {"current_coverage", &PromptState::current_coverage, true},
};

// All four keys are listed in file order, and none is flagged optional.
constexpr values::Field<FeatureMetadata> METADATA_FIELDS[] = {
    {"short_name", &FeatureMetadata::short_name},
    {"description", &FeatureMetadata::description},
    {"jira", &FeatureMetadata::jira},
    {"created", &FeatureMetadata::created},
};

}  // namespace

Json PromptState::to_dict() const {
  Json out = Json::object();
  values::put_fields(out, *this, PROMPT_FIELDS);
  return out;
}

PromptState PromptState::from_dict(Json data, std::string_view where) {
  require_object(data, where);
  PromptState p;
  values::take_fields(data, p, PROMPT_FIELDS);
  return p;
}

FeatureMetadata::FeatureMetadata(Json short_name_arg, Json description_arg, Json jira_arg, Json created_arg)
    : short_name(std::move(short_name_arg)),
      description(std::move(description_arg)),
      jira(std::move(jira_arg)),
      created(std::move(created_arg)) {}

Json FeatureMetadata::to_dict() const {
  Json out = Json::object();
  values::put_fields(out, *this, METADATA_FIELDS);
  return out;
}

FeatureMetadata FeatureMetadata::from_dict(Json data) {
  require_object(data, "'feature'");
  // The record starts with empty texts for short_name and description and null for jira and
  // created. Any field that take_fields leaves untouched keeps these values.
  FeatureMetadata m("", "");
  values::take_fields(data, m, METADATA_FIELDS);
  return m;
}

PromptState* FeatureState::prompt(std::string_view name) noexcept {
  // The const overload does the search. Removing const from its result is valid here because this
  // object is itself non-const.
  return const_cast<PromptState*>(std::as_const(*this).prompt(name));
}

const PromptState* FeatureState::prompt(std::string_view name) const noexcept {
  // This array must list the members in the same order as PROMPT_NAMES, since the match is by
  // index. For example, "plan" sits at index 2 in both, so it yields &plan.
  const PromptState* fields[] = {&specify, &clarify,   &plan,   &tasks, &checklist,
                                 &analyze, &implement, &review, &tests, &deepwiki};
  for (std::size_t i = 0; i < PROMPT_NAMES.size(); ++i) {
    if (PROMPT_NAMES[i] == name) return fields[i];
  }
  // An unknown name, the empty one included, gives nullptr; callers that dereference must pass a
  // known name.
  return nullptr;
}

Json FeatureState::to_dict() const {
  Json out = Json::object();
  out["schema_version"] = schema_version;
  out["feature"] = feature.to_dict();
  // prompt() cannot return null here, because every name comes from PROMPT_NAMES itself.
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
  // A missing "feature" key keeps the default metadata with empty name and description. A present
  // one is moved out of `data`, which this function owns by value.
  if (Json* feature = find_field(data, "feature")) s.feature = FeatureMetadata::from_dict(std::move(*feature));
  for (std::string_view name : PROMPT_NAMES) {
    // The location text is the name in quotes, such as 'plan'. It names the entry in the
    // MissingAttributeError raised when the entry is not an object.
    if (Json* entry = find_field(data, name)) {
      *s.prompt(name) = PromptState::from_dict(std::move(*entry), "'" + std::string(name) + "'");
    }
  }
  return s;
}

FeatureState FeatureState::from_json(std::string_view json_str) {
  // A parse failure falls back to an empty object, which from_dict turns into a record of
  // defaults.
  return from_dict(utils::safe_json_loads(json_str, Json::object()));
}

}  // namespace quorvel::core::state

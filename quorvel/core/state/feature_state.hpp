// The feature state records and the feature state file ".state/state.json" of a feature folder.
// FeatureStateManager is the file's only writer; the runner, the check command and the guards
// read it. Fields hold Json so that a stored value of an unexpected type (a number under
// "status", a text under "iterations") is carried through a load and a save unchanged; null
// stands for "no value".
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "quorvel/base/json.hpp"
#include "quorvel/core/constants/constants.hpp"

namespace quorvel::core::state {

// The progress of one prompt workflow. File form: "status", "current_stage", "started",
// "completed", "artifacts" always, in this order; then "iterations", "target_coverage" and
// "current_coverage", each only when it holds a value (0 is a value).
struct PromptState {
  Json status = "pending";
  Json current_stage;  // stage id last recorded
  Json started;        // timestamp of the first "in_progress"
  Json completed;      // timestamp of the first "completed"
  Json artifacts = Json::array();
  Json iterations;
  Json target_coverage;
  Json current_coverage;

  Json to_dict() const;
  // Missing keys take their defaults, unknown keys are dropped, values are taken unchanged.
  // Raises MissingAttributeError when `data` is not a JSON object; `where` names it.
  static PromptState from_dict(Json data, std::string_view where = "a prompt");
};

// Who and what the feature is. File form: "short_name", "description", "jira", "created",
// always all four and in this order.
struct FeatureMetadata {
  Json short_name;
  Json description;
  Json jira;
  Json created;  // stamped by FeatureStateManager::initialize when it holds no value

  FeatureMetadata(Json short_name, Json description, Json jira = nullptr, Json created = nullptr);

  Json to_dict() const;
  static FeatureMetadata from_dict(Json data);
};

// The whole state of one feature folder, the top level of the feature state file. File form:
// "schema_version", "feature", the ten prompts in the order of PROMPT_NAMES, "sondex_mode".
struct FeatureState {
  Json schema_version = constants::SCHEMA_VERSION;
  FeatureMetadata feature{"", ""};
  PromptState specify;
  PromptState clarify;
  PromptState plan;
  PromptState tasks;
  PromptState checklist;
  PromptState analyze;
  PromptState implement;
  PromptState review;
  PromptState tests;
  PromptState deepwiki;
  constants::SondexModeText sondex_mode = "none";

  // The ten prompt fields by name, in field order.
  static constexpr std::array<std::string_view, 10> PROMPT_NAMES = {
      "specify", "clarify", "plan", "tasks", "checklist", "analyze", "implement", "review", "tests", "deepwiki"};

  // The prompt field called `name`; nullptr when no field has that name.
  PromptState* prompt(std::string_view name) noexcept;
  const PromptState* prompt(std::string_view name) const noexcept;

  Json to_dict() const;
  std::string to_json(int indent = 2) const;

  // A "sondex_mode" other than "mcp", "cli" or "none" becomes "none"; when it was present and
  // not null, the warning "Invalid sondex_mode '<value>' in state, falling back to 'none'" is
  // logged first. Raises MissingAttributeError when `data`, "feature" or a prompt entry is not
  // a JSON object. Pass an rvalue to move large values (artifact lists) instead of copying.
  static FeatureState from_dict(Json data);
  // Lenient: text that is not valid JSON gives a record with all defaults.
  static FeatureState from_json(std::string_view json_str);
};

}  // namespace quorvel::core::state

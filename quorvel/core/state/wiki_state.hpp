// The record of the deepwiki workflow's progress and the wiki state file it makes.
//
// The wiki state file is "state.json" in the wiki folder (by default "wiki/state.json"): one
// JSON object, indent 2, whose nineteen keys are the fields of WikiState in field order. Saving
// through WikiStateManager always stamps "last_updated". "business_context_file" names a JSON
// file relative to the repository root whose content is never copied into the state.
//
// Fields hold JSON values so that a value of an unexpected type in a hand-edited file (a text
// under "current_stage_num", null under a list) is carried through a load and a save unchanged.
#pragma once

#include <string>
#include <string_view>

#include "quorvel/base/json.hpp"
#include "quorvel/core/constants/constants.hpp"

namespace quorvel::core::state {

struct WikiState {
  Json schema_version = constants::SCHEMA_VERSION;
  Json workflow = "deepwiki";
  Json current_stage = "";     // id of the stage last recorded, such as "01-check-sondex"
  Json current_stage_num = 1;  // leading digits of current_stage; 0 after initialize
  Json current_status = "";    // status recorded with the current stage
  Json workflow_complete = false;
  Json started = nullptr;  // ISO-8601 timestamps
  Json last_updated = nullptr;
  Json completed = nullptr;
  Json stages_complete = Json::array();  // in order of completion
  Json stages_skipped = Json::array();   // in order of skipping
  Json output_dir = "wiki";
  Json files_at_generation = 0;
  Json symbols_at_generation = 0;
  Json components_generated = Json::array();
  Json business_context_file = "";
  Json stage_artifacts = Json::object();  // stage id -> list of artifact paths
  Json discovery_cache = Json::object();  // what one stage found, for later stages
  constants::SondexModeText sondex_mode = "mcp";

  // The nineteen keys of the file, in field order.
  Json to_dict() const;
  // Missing keys take their defaults, but a missing or null "sondex_mode" reads as "cli"; any
  // other text than "mcp", "cli", "none" reads as "cli" with a logged warning. Unknown keys are
  // dropped. Raises MissingAttributeError when `data` is not a JSON object.
  static WikiState from_dict(const Json& data);
  // The JSON text of to_dict() with `indent` spaces per level.
  std::string to_json(int indent = 2) const;
  // Lenient: text that is not valid JSON gives a record of defaults as read (mode "cli").
  static WikiState from_json(std::string_view json_str);

  bool operator==(const WikiState&) const = default;
};

}  // namespace quorvel::core::state

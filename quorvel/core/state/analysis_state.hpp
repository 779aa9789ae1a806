// The records of one analyze-project run and the analysis state file they make.
//
// An analysis folder (by convention ".analysis/<name>-YYYYMMDD-HHMMSS") holds "state.json", a
// "data" folder of JSON artifacts for the agent and a "reports" folder of Markdown reports.
// "state.json" is one JSON object, indent 2, whose fifteen keys are the fields of AnalysisState
// in field order; "inputs" is an object of the five AnalysisInputs fields in order. A stage entry
// under "stages" is an object that starts as {"status": "pending", "artifacts": []} and gains
// "current_chunk", "started" and "completed" as the stage progresses; entries, their keys and any
// key a user added by hand are kept in order. AnalysisStateManager is the file's only reader and
// writer.
//
// Fields hold JSON values so that a value of an unexpected type in a hand-edited file (a number
// under "current_stage", null under "stages") is carried through a load and a save unchanged.
#pragma once

#include <string>

#include "quorvel/base/json.hpp"
#include "quorvel/core/constants/constants.hpp"

namespace quorvel::core::state {

// The user's inputs of one run, collected in the input-collection stage. Each field is a text as
// written by the system; the state store treats an empty scope as "A".
struct AnalysisInputs {
  Json scope = "";
  Json context = "";
  Json concern_type = "";
  Json current_impl = "";
  Json target_impl = "";

  // The five fields under their own names, in field order.
  Json to_dict() const;
  // Missing keys give empty texts; unknown keys are ignored. Raises MissingAttributeError when
  // `data` is not a JSON object.
  static AnalysisInputs from_dict(const Json& data);

  bool operator==(const AnalysisInputs&) const = default;
};

// The whole state of one run: the top level of the analysis state file.
struct AnalysisState {
  Json schema_version = constants::SCHEMA_VERSION;
  Json workflow = "analyze-project";
  Json current_stage = "";  // id of the stage last recorded
  Json current_stage_num = 1;
  Json workflow_complete = false;
  Json started = nullptr;    // ISO-8601 timestamp of the initialisation
  Json completed = nullptr;  // ISO-8601 timestamp of the first completion
  Json project_path = "";
  Json git_branch = nullptr;
  AnalysisInputs inputs;
  Json stages = Json::object();          // stage id -> stage entry, in order of first recording
  Json stages_complete = Json::array();  // ids in order of first completion, each once
  Json modernization_preferences = Json::object();
  constants::SondexModeText sondex_mode = "mcp";
  Json discovery_cache = Json::object();

  // The fifteen keys of the file in field order, the inputs as their own map.
  Json to_dict() const;
  // Missing keys take their defaults, but a missing or null "sondex_mode" reads as "cli"; any
  // other text than "mcp", "cli", "none" reads as "cli" with a logged warning. Unknown top-level
  // and inputs keys are dropped. Raises MissingAttributeError when `data` or its "inputs" is not
  // a JSON object.
  static AnalysisState from_dict(const Json& data);
  // The JSON text of to_dict() with `indent` spaces per level.
  std::string to_json(int indent = 2) const;
  // Lenient: text that is not valid JSON gives a record of defaults as read (mode "cli").
  static AnalysisState from_json(std::string_view json_str);

  bool operator==(const AnalysisState&) const = default;
};

}  // namespace quorvel::core::state

// The stage-machine types from which every workflow table is built: a `Guard` (a pre-condition
// of a stage), a `StageDefinition` (one numbered stage with its guards, transitions, chunks and
// priority) and a `WorkflowConfig` (a whole workflow, validated once when it is constructed).
// The guard factories and the workflow tables build them; the executor and list-stages read them.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/base/json_fwd.hpp"

namespace quorvel::core::workflow::definitions {

// A guard's pre-condition: takes the execution context (a JSON object) and returns true when it
// holds. It may throw; `Guard::validate` turns the throw into a failed guard.
using GuardCheck = std::function<bool(const Json& context)>;

struct Guard {
  std::string name;
  GuardCheck check;
  std::string error_type;
  std::string error_message;
  std::string recovery_cmd;

  // (true, no message) when the check passes; (false, error_message) when it does not;
  // (false, "Guard check failed: " + the error's text) when the check throws. Never throws
  // on account of the check.
  std::pair<bool, std::optional<std::string>> validate(const Json& context) const;
};

// Chunk number (from 1) to the fragment id of that part of a stage's prompt.
using ChunkMap = std::map<int, std::string>;
// Scope ("A" or "B") to the chunk map that applies for it.
using ChunkScopeMap = std::map<std::string, ChunkMap>;
// Transition key ("default", "scope_A", "scope_B") to target stage id, in insertion order.
using Transitions = std::vector<std::pair<std::string, std::string>>;

// One guard of a stage that did not pass, with the message its validation gave. `guard` points
// at the stage's own guard record.
struct GuardFailure {
  const Guard* guard;
  std::string message;
};

// One stage of a workflow. Built with designated initializers, one row per stage; building
// checks nothing (the owning WorkflowConfig validates transition targets).
struct StageDefinition {
  std::string id;
  int stage_num = 0;
  std::string fragment;
  std::string title;
  std::vector<Guard> guards = {};
  Transitions next_states = {};
  bool requires_folder = false;
  bool creates_folder = false;
  std::optional<ChunkMap> chunks = std::nullopt;
  std::optional<ChunkScopeMap> chunk_scope_map = std::nullopt;
  bool is_terminal = false;
  std::string priority = "P1";

  // True when `chunks` or `chunk_scope_map` holds a map, even an empty one.
  bool is_chunked() const noexcept;

  // The chunk map for `scope` (anything but exactly "A" or "B" counts as "A"): with a non-empty
  // scope map, its entry for the scope, else its entry for "A", else none; otherwise `chunks`.
  // Returns nullptr for no value; the pointer is into this stage.
  const ChunkMap* get_chunks(std::string_view scope = "A") const noexcept;

  // The id of the next stage for the context's "scope", or none for a terminal stage or one
  // without transitions. "scope_" + scope wins over "default".
  std::optional<std::string> get_next_state(const Json& context) const;

  // The guards that did not pass, in guard order; every guard is evaluated.
  std::vector<GuardFailure> validate_guards(const Json& context) const;
};

// A whole workflow: a name (the command that runs it), its first stage, its stages in table
// order and a description. Immutable once built.
class WorkflowConfig {
 public:
  // Raises InvalidValueError "Initial stage '<id>' not found in stages" when `initial_stage` is
  // no stage id (always so for an empty list), else "Stage '<id>' has transition to unknown stage
  // '<target>'" for the first transition, in stage and insertion order, whose target is no id.
  WorkflowConfig(std::string name, std::string initial_stage, std::vector<StageDefinition> stages,
                 std::string description = "");

  const std::string& name() const noexcept { return name_; }
  const std::string& initial_stage() const noexcept { return initial_stage_; }
  const std::vector<StageDefinition>& stages() const noexcept { return stages_; }
  const std::string& description() const noexcept { return description_; }

  // The stage with that id (the later one where an id repeats), or nullptr.
  const StageDefinition* get_stage(std::string_view stage_id) const;
  // The first stage in list order with that number, or nullptr.
  const StageDefinition* get_stage_by_num(int stage_num) const noexcept;
  // The number of stages, repeated ids counted.
  int total_stages() const noexcept { return static_cast<int>(stages_.size()); }
  // The terminal stages in list order.
  std::vector<const StageDefinition*> terminal_stages() const;
  // Stage ids sorted by stage_num, stable.
  std::vector<std::string> get_stage_order() const;
  // Each stage id, in order of first occurrence, to the distinct targets of its transitions
  // (first occurrence order); with a repeated id the later stage's targets win.
  std::vector<std::pair<std::string, std::vector<std::string>>> get_all_transitions() const;
  // The stages, in list order, whose priority ranks at most the request's ("P1" 1, "P2" 2,
  // "P3" 3; the request is upper-cased and anything else admits 3; a stage priority outside the
  // table ranks 1).
  std::vector<const StageDefinition*> get_stages_by_priority(std::string_view priority) const;

 private:
  std::string name_;
  std::string initial_stage_;
  std::vector<StageDefinition> stages_;
  std::string description_;
  // Stage id to the index in stages_ of the last stage with that id.
  std::map<std::string, std::size_t, std::less<>> stage_map_;
};

}  // namespace quorvel::core::workflow::definitions

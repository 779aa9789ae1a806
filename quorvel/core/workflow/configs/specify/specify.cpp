/*
 * Builds the six-stage "specify" table once and returns it. Stage 3 is guarded only by a non-blank
 * feature text. Stages 4 to 6 each get their own folder-then-state guard pair, so validate_guards
 * reports a missing folder before a missing state file.
 */
#include "quorvel/core/workflow/configs/specify/specify.hpp"

#include "quorvel/core/workflow/guards/guards.hpp"

namespace quorvel::core::workflow::configs::specify {

using definitions::Guard;
using definitions::WorkflowConfig;
using guards::requires_feature;
using guards::requires_folder_exists;
using guards::requires_state_exists;

namespace {

// Called once per guarded row, so each stage owns its own Guard records rather than sharing them.
std::vector<Guard> feature_guards() { return {requires_folder_exists(), requires_state_exists()}; }

}  // namespace

// One row per stage. Stages 1 and 2 run before any folder exists; stage 3 creates it.
// clang-format off
const WorkflowConfig& SPECIFY_WORKFLOW() {
  // requires_folder and creates_folder are plain data in this table; the guards are what actually
  // test the folder. Stage 6 is terminal with no transitions, so get_next_state returns none
  // there.
  static const WorkflowConfig table("specify", "01-initialization", {
      {.id = "01-initialization", .stage_num = 1, .fragment = "01-initialization", .title = "Initialization", .next_states = {{"default", "02-input-collection"}}, .requires_folder = false},
      {.id = "02-input-collection", .stage_num = 2, .fragment = "02-input-collection", .title = "Input Collection", .next_states = {{"default", "03-branch-setup"}}, .requires_folder = false},
      {.id = "03-branch-setup", .stage_num = 3, .fragment = "03-branch-setup", .title = "Branch Setup", .guards = {requires_feature()}, .next_states = {{"default", "04-generate-spec"}}, .requires_folder = false, .creates_folder = true},
      {.id = "04-generate-spec", .stage_num = 4, .fragment = "04-generate-spec", .title = "Generate Specification", .guards = feature_guards(), .next_states = {{"default", "05-validate-spec"}}, .requires_folder = true},
      {.id = "05-validate-spec", .stage_num = 5, .fragment = "05-validate-spec", .title = "Validate Specification", .guards = feature_guards(), .next_states = {{"default", "06-complete"}}, .requires_folder = true},
      {.id = "06-complete", .stage_num = 6, .fragment = "06-complete", .title = "Complete", .guards = feature_guards(), .requires_folder = true, .is_terminal = true},
  }, "Create feature specifications through structured stages");
  // Callers share this one instance for the life of the program.
  return table;
}
// clang-format on

}  // namespace quorvel::core::workflow::configs::specify

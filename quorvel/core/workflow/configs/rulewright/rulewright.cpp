/*
 * Holds one static table for RULEWRIGHT_WORKFLOW. Each stage moves on through its single "default"
 * key, and only the last row is terminal, so get_next_state on stage 4 returns none.
 */
#include "quorvel/core/workflow/configs/rulewright/rulewright.hpp"

namespace quorvel::core::workflow::configs::rulewright {

using definitions::WorkflowConfig;

// One row per stage; no stage has a guard.
// clang-format off
const WorkflowConfig& RULEWRIGHT_WORKFLOW() {
  // Built on the first call and kept for the rest of the program. If the constructor throws, the
  // static stays unbuilt and the next call tries the build again.
  static const WorkflowConfig table("generate-guidelines", "01-initialization", {
      {.id = "01-initialization", .stage_num = 1, .fragment = "01-initialization", .title = "Initialization", .next_states = {{"default", "02-analyze"}}},
      {.id = "02-analyze", .stage_num = 2, .fragment = "02-analyze", .title = "Analyze Sources", .next_states = {{"default", "03-generate"}}},
      {.id = "03-generate", .stage_num = 3, .fragment = "03-generate", .title = "Generate Guidelines", .next_states = {{"default", "04-complete"}}},
      {.id = "04-complete", .stage_num = 4, .fragment = "04-complete", .title = "Complete", .is_terminal = true},
  }, "Generate coding guidelines from corporate documents and reference projects");
  return table;
}
// clang-format on

}  // namespace quorvel::core::workflow::configs::rulewright

#include "quorvel/core/workflow/configs/deepwiki/deepwiki.hpp"

namespace quorvel::core::workflow::configs::deepwiki {

using definitions::WorkflowConfig;

// One row per stage. P1 stages make a wiki worth reading on their own; P2 adds the reference
// pages and P3 the guides and the index. Priorities never fall down the table: a run resumes after
// the furthest completed stage, so a P1 stage placed after P2 stages would make a later, wider run
// skip them.
// clang-format off
const WorkflowConfig& DEEPWIKI_WORKFLOW() {
  static const WorkflowConfig table("deepwiki", "01-check-sondex", {
      {.id = "01-check-sondex", .stage_num = 1, .fragment = "01-check-sondex", .title = "Check Code Index", .next_states = {{"default", "02-discover-structure"}}, .priority = "P1"},
      {.id = "02-discover-structure", .stage_num = 2, .fragment = "02-discover-structure", .title = "Discover Structure", .next_states = {{"default", "03-overview"}}, .priority = "P1"},
      {.id = "03-overview", .stage_num = 3, .fragment = "03-overview", .title = "Architecture Overview", .next_states = {{"default", "04-components"}}, .priority = "P1"},
      {.id = "04-components", .stage_num = 4, .fragment = "04-components", .title = "Component Pages", .next_states = {{"default", "05-api-reference"}}, .priority = "P2"},
      {.id = "05-api-reference", .stage_num = 5, .fragment = "05-api-reference", .title = "API Reference", .next_states = {{"default", "06-guides"}}, .priority = "P2"},
      {.id = "06-guides", .stage_num = 6, .fragment = "06-guides", .title = "Guides and Examples", .next_states = {{"default", "07-index"}}, .priority = "P3"},
      {.id = "07-index", .stage_num = 7, .fragment = "07-index", .title = "Index and Cross-References", .is_terminal = true, .priority = "P3"},
  }, "Generate project documentation into a wiki folder, by priority");
  return table;
}
// clang-format on

std::vector<const definitions::StageDefinition*> stages_by_priority(std::string_view priority) {
  return DEEPWIKI_WORKFLOW().get_stages_by_priority(priority);
}

}  // namespace quorvel::core::workflow::configs::deepwiki

/*
 * Maps each workflow name to the function that builds its table, and answers lookups by scanning
 * that fixed list in order. find_workflow calls only the matching row's function, so no other
 * table is built; workflow_names copies the row names in the same order. The constant list is the
 * only shared state.
 */
#include "quorvel/core/workflow/registry/registry.hpp"

#include "quorvel/core/workflow/configs/deepwiki/deepwiki.hpp"
#include "quorvel/core/workflow/configs/laneset/laneset.hpp"
#include "quorvel/core/workflow/configs/rulewright/rulewright.hpp"
#include "quorvel/core/workflow/configs/soundings/soundings.hpp"
#include "quorvel/core/workflow/configs/specify/specify.hpp"

namespace quorvel::core::workflow::registry {
namespace {

using definitions::WorkflowConfig;

// find_workflow hands out the address of whatever `table` returns, so that table has to outlive
// the call.
struct Entry {
  std::string_view name;
  const WorkflowConfig& (*table)();
};

// One row per workflow table. The name is given here, not read from the table, so that a lookup
// builds only the table it asks for.
constexpr Entry TABLES[] = {
    {"specify", configs::specify::SPECIFY_WORKFLOW},
    {"clarify", configs::laneset::CLARIFY_WORKFLOW},
    {"plan", configs::laneset::PLAN_WORKFLOW},
    {"tasks", configs::laneset::TASKS_WORKFLOW},
    {"checklist", configs::laneset::CHECKLIST_WORKFLOW},
    {"analyze", configs::laneset::ANALYZE_WORKFLOW},
    {"implement", configs::laneset::IMPLEMENT_WORKFLOW},
    {"review", configs::laneset::REVIEW_WORKFLOW},
    {"tests", configs::laneset::TESTS_WORKFLOW},
    {"deepwiki", configs::deepwiki::DEEPWIKI_WORKFLOW},
    {"analyze-project", configs::soundings::SOUNDINGS_WORKFLOW},
    {"generate-guidelines", configs::rulewright::RULEWRIGHT_WORKFLOW},
};

}  // namespace

// The match is exact and case-sensitive; an empty or unknown name gives nullptr, and if two rows
// shared a name the first would win.
const WorkflowConfig* find_workflow(std::string_view name) {
  for (const Entry& entry : TABLES) {
    if (entry.name == name) return &entry.table();
  }
  return nullptr;
}

std::vector<std::string> workflow_names() {
  std::vector<std::string> names;
  for (const Entry& entry : TABLES) names.emplace_back(entry.name);
  return names;
}

}  // namespace quorvel::core::workflow::registry

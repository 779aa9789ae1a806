// The tables of eight feature-scoped workflows: "clarify", "plan", "tasks", "implement",
// "checklist" and "analyze" work on an existing feature folder; "review" and "tests" are loops of
// two stages that only their iteration guard stops. Each table is built on first use; a table that
// fails its own validation raises InvalidValueError then.
#pragma once

#include <string_view>
#include <vector>

#include "quorvel/core/workflow/definitions/definitions.hpp"

namespace quorvel::core::workflow::configs::laneset {

using definitions::Guard;
using definitions::StageDefinition;
using definitions::WorkflowConfig;

// A new list: the folder guard, then the state guard.
std::vector<Guard> _feature_guards();
// A new list of the one iteration guard for `workflow`.
std::vector<Guard> _iteration_guards(std::string_view workflow);

const WorkflowConfig& CLARIFY_WORKFLOW();
const WorkflowConfig& PLAN_WORKFLOW();
const WorkflowConfig& TASKS_WORKFLOW();
const WorkflowConfig& IMPLEMENT_WORKFLOW();
const WorkflowConfig& CHECKLIST_WORKFLOW();
const WorkflowConfig& ANALYZE_WORKFLOW();
const WorkflowConfig& REVIEW_WORKFLOW();
const WorkflowConfig& TESTS_WORKFLOW();

}  // namespace quorvel::core::workflow::configs::laneset

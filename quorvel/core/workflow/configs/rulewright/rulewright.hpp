// The table of the standalone "generate-guidelines" workflow: four unguarded stages in a straight
// line that draw coding guidelines from corporate documents and reference projects. Built on first
// use; a table that fails its own validation raises InvalidValueError then.
#pragma once

#include "quorvel/core/workflow/definitions/definitions.hpp"

namespace quorvel::core::workflow::configs::rulewright {

const definitions::WorkflowConfig& RULEWRIGHT_WORKFLOW();

}  // namespace quorvel::core::workflow::configs::rulewright

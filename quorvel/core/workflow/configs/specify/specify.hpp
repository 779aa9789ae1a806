// The table of the "specify" workflow: six stages from a feature description to a validated
// spec.md. Stage 3 is the one that creates the feature folder; stages 4 to 6 need the folder
// and its state file. Built on first use; a table that fails its own validation raises
// InvalidValueError then.
#pragma once

#include "quorvel/core/workflow/definitions/definitions.hpp"

namespace quorvel::core::workflow::configs::specify {

const definitions::WorkflowConfig& SPECIFY_WORKFLOW();

}  // namespace quorvel::core::workflow::configs::specify

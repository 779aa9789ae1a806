// The table of the standalone "analyze-project" workflow: sixteen stages that analyse a codebase
// for modernisation, branch on the scope ("A" full application, "B" a cross-cutting concern)
// after the quality gates and rejoin at the first report stage. Built on first use; a table that
// fails its own validation raises InvalidValueError then.
#pragma once

#include "quorvel/core/workflow/definitions/definitions.hpp"

namespace quorvel::core::workflow::configs::soundings {

const definitions::WorkflowConfig& SOUNDINGS_WORKFLOW();

}  // namespace quorvel::core::workflow::configs::soundings

// The table of the "deepwiki" workflow: documentation generated into a wiki folder in stages of
// three priorities, so that a run with --priority=P1 writes only the essential pages and P3 the
// whole wiki. The staged-command runner reads it to resume after the highest completed stage;
// the executor and list-stages find it by name through the registry.
#pragma once

#include <string_view>
#include <vector>

#include "quorvel/core/workflow/definitions/definitions.hpp"

namespace quorvel::core::workflow::configs::deepwiki {

// Built on first use; raises InvalidValueError then if the table fails its own validation.
const definitions::WorkflowConfig& DEEPWIKI_WORKFLOW();

// DEEPWIKI_WORKFLOW().get_stages_by_priority(priority): the stages that a run of that priority
// covers, in table order. Callers that must not depend on the stage-machine library use this.
std::vector<const definitions::StageDefinition*> stages_by_priority(std::string_view priority);

}  // namespace quorvel::core::workflow::configs::deepwiki

// Finds a workflow table by its workflow name (the command that runs it), across every table
// library. The executor and the list-stages command look tables up here; the prompt catalogue keeps
// its own copy of each stage order, held to these tables by their test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/workflow/definitions/definitions.hpp"

namespace quorvel::core::workflow::registry {

// The table named `name`, or nullptr when no table has that name. Builds only that table, on its
// first use; a table that fails its own validation raises InvalidValueError.
const definitions::WorkflowConfig* find_workflow(std::string_view name);

// Every workflow name the registry knows, in the order the command line lists the commands.
std::vector<std::string> workflow_names();

}  // namespace quorvel::core::workflow::registry

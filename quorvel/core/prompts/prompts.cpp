#include "quorvel/core/prompts/prompts.hpp"

#include "quorvel/core/workflow/registry/registry.hpp"

namespace quorvel::core::prompts {

std::vector<std::string> get_stage_order(std::string_view command) {
  const auto* table = core::workflow::registry::find_workflow(command);
  return table ? table->get_stage_order() : std::vector<std::string>{};
}

}  // namespace quorvel::core::prompts

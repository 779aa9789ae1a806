#include "quorvel/core/prompts/prompts.hpp"

#include "quorvel/core/workflow/registry/registry.hpp"

namespace quorvel::core::prompts {

namespace {
std::map<std::string, std::vector<std::string>, std::less<>>& overrides() {
  static std::map<std::string, std::vector<std::string>, std::less<>> table;
  return table;
}
}  // namespace

std::vector<std::string> get_stage_order(std::string_view command) {
  if (auto it = overrides().find(command); it != overrides().end()) return it->second;
  const auto* table = core::workflow::registry::find_workflow(command);
  return table ? table->get_stage_order() : std::vector<std::string>{};
}

void set_stage_order_for_testing(std::string_view command, std::optional<std::vector<std::string>> order) {
  if (order) {
    overrides().insert_or_assign(std::string(command), std::move(*order));
  } else if (auto it = overrides().find(command); it != overrides().end()) {
    overrides().erase(it);
  }
}

}  // namespace quorvel::core::prompts

#include "app/commands/registry.hpp"

namespace vuzadureda {

const std::vector<Command>& command_table() {
  // One row per command.
  static const std::vector<Command> table = {
      {"create-feature", "Create a numbered feature folder under specs/ and its git branch", configure_create_feature},
      {"list-stages", "Show the stages of a workflow in order, with guards and transitions", configure_list_stages},
  };
  return table;
}

}  // namespace vuzadureda

#include "app/commands/registry.hpp"

namespace vuzadureda {

const std::vector<Command>& command_table() {
  // One row per command.
  static const std::vector<Command> table = {
      {"create-feature", "Create a numbered feature folder under specs/ and its git branch", configure_create_feature},
      {"list-stages", "Show the stages of a workflow in order, with guards and transitions", configure_list_stages},
      {"check", "Report tools, the feature folder, its documents and where its workflows stand", configure_check},
  };
  return table;
}

}  // namespace vuzadureda

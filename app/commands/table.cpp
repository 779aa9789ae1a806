/*
 * Lists every front-end command with its summary and the function that declares its options;
 * subcommands are added in this order, so --help shows them in it. The twelve workflow commands
 * share configure_staged, which is given the row's name to know which workflow it runs.
 */
#include "app/commands/registry.hpp"

namespace vuzadureda {

const std::vector<Command>& command_table() {
  // One row per command.
  static const std::vector<Command> table = {
      {"specify", "Describe the feature in spec.md, stage by stage (stage 3 creates the feature)", configure_staged},
      {"clarify", "Clarify the open questions of the feature's spec.md", configure_staged},
      {"plan", "Plan the implementation of the feature", configure_staged},
      {"tasks", "Break the plan into tasks", configure_staged},
      {"checklist", "Write a requirements checklist for the feature", configure_staged},
      {"analyze", "Check spec.md, plan.md and tasks.md against each other", configure_staged},
      {"implement", "Implement the tasks of the feature", configure_staged},
      {"review", "Review the implementation and remedy what the review finds", configure_staged},
      {"tests", "Review test coverage and write the missing tests", configure_staged},
      {"deepwiki", "Generate the project's documentation into a wiki folder, by priority", configure_staged},
      {"analyze-project", "Analyse a codebase for modernisation (scope A or B)", configure_staged},
      {"generate-guidelines", "Draw coding guidelines from documents and reference projects", configure_staged},
      {"create-feature", "Create a numbered feature folder under specs/ and its git branch", configure_create_feature},
      {"list-stages", "Show the stages of a workflow in order, with guards and transitions", configure_list_stages},
      {"check", "Report tools, the feature folder, its documents and where its workflows stand", configure_check},
      {"enumerate-index", "Read the whole code index and print its file, language, test and naming patterns as JSON",
       configure_enumerate_index},
      {"scan", "Run a code-index scan and write its analysis data files (needs bramor-sondex)", configure_scan},
  };
  // Built once on first call. cli.cpp both registers subcommands from it and checks the first
  // non-option word against its names, so a command missing here is reported as unknown.
  return table;
}

}  // namespace vuzadureda

#include <CLI/CLI.hpp>
#include <iostream>

#include "app/commands/registry.hpp"

namespace vuzadureda {

Handler configure_create_feature(CLI::App& sub, std::string_view) {
  auto description = std::make_shared<std::string>();
  auto jira = std::make_shared<std::string>();
  sub.add_option("description", *description, "What the feature does, in a few words")->required();
  sub.add_option("--jira", *jira, "Issue key to record with the feature");
  return [description, jira]() -> int {
    std::cerr << "create-feature: not built yet\n";
    return 1;
  };
}

}  // namespace vuzadureda

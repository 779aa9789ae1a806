/*
 * Declares create-feature's required description argument and optional --jira option, then returns
 * a handler that creates the feature under the repository root found from the current folder and
 * prints what was made.
 */
#include <CLI/CLI.hpp>
#include <iostream>

#include "app/commands/registry.hpp"
#include "quorvel/core/features/feature_creation.hpp"
#include "quorvel/core/utils/utils.hpp"

namespace vuzadureda {

Handler configure_create_feature(CLI::App& sub, std::string_view) {
  auto description = std::make_shared<std::string>();
  auto jira = std::make_shared<std::string>();
  sub.add_option("description", *description, "What the feature does, in a few words")->required();
  sub.add_option("--jira", *jira, "Issue key to record with the feature");
  return [description, jira]() -> int {
    // An empty --jira, given or not, becomes no issue key at all.
    const auto made = quorvel::core::features::create_feature(
        *description, jira->empty() ? std::nullopt : std::optional<std::string>(*jira),
        quorvel::core::utils::find_repo_root());
    quorvel::core::features::print_created(std::cout, std::cerr, made);
    return 0;
  };
}

}  // namespace vuzadureda

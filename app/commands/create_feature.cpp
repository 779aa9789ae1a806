#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "app/commands/registry.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/core/features/feature_creation.hpp"
#include "quorvel/core/utils/utils.hpp"

namespace vuzadureda {

Handler configure_create_feature(CLI::App& sub, std::string_view) {
  auto description = std::make_shared<std::string>();
  auto jira = std::make_shared<std::string>();
  sub.add_option("description", *description, "What the feature does, in a few words")->required();
  sub.add_option("--jira", *jira, "Issue key to record with the feature");
  return [description, jira]() -> int {
    namespace fs = std::filesystem;
    const auto made = quorvel::core::features::create_feature(
        *description, jira->empty() ? std::nullopt : std::optional<std::string>(*jira),
        quorvel::core::utils::find_repo_root());
    std::cout << "Created feature folder: " << quorvel::path_text(made.folder.lexically_relative(fs::current_path()))
              << "\n";
    if (made.branch_created) {
      std::cout << "Created and checked out branch: " << made.name << "\n";
    } else {
      std::cout << "Not in a git repository: no branch created\n";
    }
    return 0;
  };
}

}  // namespace vuzadureda

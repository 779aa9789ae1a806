/*
 * Declares the check command's four flags on a shared options record and returns a handler that
 * runs the preflight check with them.
 */
#include "quorvel/setup/preflight/check.hpp"

#include <CLI/CLI.hpp>
#include <memory>

#include "app/commands/registry.hpp"

namespace vuzadureda {

Handler configure_check(CLI::App& sub, std::string_view) {
  // Shared so the fields CLI11 writes while parsing outlive this call and stay reachable from the
  // returned handler.
  auto options = std::make_shared<quorvel::setup::preflight::CheckOptions>();
  sub.add_flag("--json", options->output_json, "Print the result as JSON");
  sub.add_flag("--paths-only", options->paths_only, "Print the result as KEY=value lines");
  sub.add_flag("--require-tasks", options->require_tasks, "Fail when the feature folder has no tasks.md");
  sub.add_flag("--include-tasks", options->include_tasks, "Add the content of tasks.md to the result");
  return [options]() -> int { return quorvel::setup::preflight::run_check(*options).second ? 0 : 1; };
}

}  // namespace vuzadureda

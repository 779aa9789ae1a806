// `vuzadureda enumerate-index`: awaits the index enumeration in an event loop of its own, as an
// outside caller of the enumerator would, and prints the result map as JSON.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "app/commands/registry.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/log.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/linkwire/linkwire.hpp"
#include "quorvel/core/tallyman/tallyman.hpp"

namespace vuzadureda {

namespace {

struct EnumerateOptions {
  std::string repo_root;
  bool verbose = false;
};

}  // namespace

Handler configure_enumerate_index(CLI::App& sub, std::string_view) {
  auto options = std::make_shared<EnumerateOptions>();
  sub.add_option("--repo-root", options->repo_root,
                 "Repository whose bramor-sondex daemon is asked (default: the git repository around the current "
                 "folder)")
      ->check(CLI::ExistingDirectory);
  sub.add_flag("--verbose", options->verbose, "Show the enumeration's progress lines on standard error");
  return [options]() -> int {
    if (options->verbose) quorvel::log::set_stderr_level(quorvel::log::Level::info);
    std::optional<std::filesystem::path> root;
    if (!options->repo_root.empty()) root = std::filesystem::path(options->repo_root);
    const quorvel::Json result =
        quorvel::core::linkwire::run_sync(quorvel::core::tallyman::enumerate_index(std::move(root)));
    std::cout << quorvel::dump_json(result) << "\n";
    if (const auto success = result.find("success"); success != result.end() && *success == true) return 0;
    if (const auto error = result.find("error"); error != result.end()) {
      std::cerr << "Error: " << quorvel::escape_line_safe(quorvel::py_str(*error)) << "\n";
    }
    return 1;
  };
}

}  // namespace vuzadureda

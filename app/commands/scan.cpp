/*
 * Builds the scan command, whose name argument accepts only names from scan_table. The same rows
 * fill a --help footer aligned in two columns. The handler checks that --file and --fqn go with
 * deep-dive only, then hands the parsed values to the code-index library, which is loaded on this
 * first use.
 */
#include "app/commands/scan.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>

#include "app/commands/index_entry.hpp"
#include "app/commands/registry.hpp"
#include "quorvel/base/log.hpp"
#include "quorvel/core/utils/utils.hpp"

namespace vuzadureda {
namespace {

struct ScanOptions {
  std::string name;
  std::string data_dir;
  std::string path;
  std::string mode = "cli";
  bool verbose = false;
  std::vector<std::string> files;
  std::vector<std::string> fqns;
};

}  // namespace

Handler configure_scan(CLI::App& sub, std::string_view) {
  auto options = std::make_shared<ScanOptions>();
  std::vector<std::string> names;
  std::size_t width = 0;
  // Width of the longest scan name, so every summary starts two spaces past it: with
  // "category-patterns" at 17 characters, "sondex" (6) gets 13 spaces.
  for (const Scan& scan : scan_table()) width = std::max(width, scan.name.size());
  std::string listing = "Scans:\n";
  for (const Scan& scan : scan_table()) {
    names.emplace_back(scan.name);
    listing += "  " + std::string(scan.name) + std::string(width - scan.name.size() + 2, ' ') +
               std::string(scan.summary) + "\n";
  }
  // IsMember refuses any name outside the table at parse time, so the library's own lookup always
  // finds the name.
  sub.add_option("name", options->name, "The scan to run")->required()->check(CLI::IsMember(names));
  sub.add_option("--data-dir", options->data_dir, "Folder that receives the data files (created when missing)")
      ->required();
  sub.add_option("--path", options->path, "The project to scan (default: the repository root)");
  sub.add_option("--mode", options->mode, "How to reach the code index: cli, mcp or auto (default: cli)")
      ->check(CLI::IsMember({"cli", "mcp", "auto"}));
  // allow_extra_args(false) makes each --file take exactly one value, so several files need the
  // option repeated.
  sub.add_option("--file", options->files, "deep-dive: a file to analyse (repeatable, kept in the order given)")
      ->allow_extra_args(false);
  sub.add_option("--fqn", options->fqns, "deep-dive: a fully qualified symbol name to analyse (repeatable)")
      ->allow_extra_args(false);
  sub.add_flag("--verbose", options->verbose, "Write the scan's debug lines to standard error");
  sub.footer(listing + "\nNeeds the code-index tool bramor-sondex (its program on PATH or its daemon).");
  return [options]() -> int {
    if (options->verbose) quorvel::log::set_stderr_level(quorvel::log::Level::debug);
    // Giving either list to another scan is refused with 2, the front end's usage-error code,
    // before anything is loaded.
    if ((!options->files.empty() || !options->fqns.empty()) && options->name != "deep-dive") {
      std::cerr << "Error: --file and --fqn apply to the deep-dive scan only\n";
      return 2;
    }
    return index_entry().scan({.name = options->name,
                               .project_path = options->path.empty() ? quorvel::core::utils::find_repo_root()
                                                                     : std::filesystem::path(options->path),
                               .data_dir = options->data_dir,
                               .mode = options->mode,
                               .files = options->files,
                               .fqns = options->fqns});
  };
}

}  // namespace vuzadureda

// `vuzadureda enumerate-index`: its options; the command runs from the code-index commands'
// library (app/index/enumerate_index.cpp).
#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>

#include "app/commands/index_entry.hpp"
#include "app/commands/registry.hpp"
#include "quorvel/base/log.hpp"

namespace vuzadureda {

namespace {

struct EnumerateOptions {
  std::string repo_root;
  bool verbose = false;
};

}  // namespace

Handler configure_enumerate_index(CLI::App& sub, std::string_view) {
  // Shared so the bound fields outlive this call: CLI11 writes them during parsing and the handler
  // reads them afterwards.
  auto options = std::make_shared<EnumerateOptions>();
  // ExistingDirectory refuses, at parse time, a path that is not an existing folder, so the
  // handler never sees one.
  sub.add_option("--repo-root", options->repo_root,
                 "Repository whose bramor-sondex daemon is asked (default: the git repository around the current "
                 "folder)")
      ->check(CLI::ExistingDirectory);
  sub.add_flag("--verbose", options->verbose, "Show the enumeration's progress lines on standard error");
  return [options]() -> int {
    // The log level is raised to info only when asked; otherwise it is left as it stands.
    if (options->verbose) quorvel::log::set_stderr_level(quorvel::log::Level::info);
    index::EnumerateArgs args;
    // Left empty, repo_root stays unset and the library falls back to the git repository around
    // the current folder.
    if (!options->repo_root.empty()) args.repo_root = std::filesystem::path(options->repo_root);
    // The first call loads the library and may raise std::runtime_error.
    return index_entry().enumerate_index(args);
  };
}

}  // namespace vuzadureda

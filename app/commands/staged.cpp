#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/registry.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/core/emit/emit.hpp"
#include "quorvel/core/stages/stages.hpp"

namespace vuzadureda {
namespace {

struct StagedOptions {
  std::int64_t stage = 0;
  std::string feature_dir;
  std::string path;
  // Context key and value of each context option, in the order the options are declared.
  std::vector<std::pair<const char*, std::string>> keys;
};

// Option name, context key, help text: each option given adds its key; one not given adds none.
struct ContextOption {
  const char* option;
  const char* key;
  const char* help;
};

constexpr ContextOption kContextOptions[] = {
    {"--feature", "feature", "Feature description (for the stage that creates the feature folder)"},
    {"--jira", "jira", "Issue key to record with a new feature"},
    {"--scope", "scope", "Analysis scope: A (full application, the default) or B (cross-cutting concern)"},
    {"--analysis-dir", "analysis_dir", "Analysis folder of an earlier analyze-project run"},
    {"--priority", "priority", "deepwiki: generate only the stages up to this priority (P1, P2 or P3)"},
    {"--wiki-dir", "wiki_dir", "deepwiki: the wiki folder (default: wiki)"},
};

}  // namespace

// Every staged command shares these options; the runner decides what each command reads.
Handler configure_staged(CLI::App& sub, std::string_view name) {
  auto options = std::make_shared<StagedOptions>();
  CLI::Option* stage =
      sub.add_option("--stage", options->stage, "Stage number to run (default: resume where the state files stand)");
  CLI::Option* feature_dir =
      sub.add_option("--feature-dir", options->feature_dir, "Feature folder: a name under specs/ or an absolute path");
  CLI::Option* path = sub.add_option("--path", options->path, "Project path (context key project_path)");
  auto values = std::make_shared<std::vector<std::string>>(std::size(kContextOptions));
  std::vector<CLI::Option*> context_options;
  for (std::size_t i = 0; i < std::size(kContextOptions); ++i) {
    // "--scope=" gives the key an empty value, which the scope guard then refuses by name.
    context_options.push_back(
        sub.add_option(kContextOptions[i].option, (*values)[i], kContextOptions[i].help)->expected(0, 1));
  }
  return [command = std::string(name), options, values, stage, feature_dir, path, context_options]() -> int {
    quorvel::Json context = quorvel::Json::object();
    if (path->count() > 0) context["project_path"] = options->path;
    for (std::size_t i = 0; i < context_options.size(); ++i) {
      if (context_options[i]->count() > 0) context[kContextOptions[i].key] = (*values)[i];
    }
    quorvel::core::emit::Reporter reporter;
    const auto outcome = quorvel::core::stages::run_staged(
        {.reporter = &reporter}, command,
        stage->count() > 0 ? std::optional<std::int64_t>(options->stage) : std::nullopt,
        path->count() > 0 ? std::optional<std::string>(options->path) : std::nullopt,
        feature_dir->count() > 0 ? std::optional<std::string>(options->feature_dir) : std::nullopt,
        context.empty() ? std::nullopt : std::optional<quorvel::Json>(context));
    // A stage that did not succeed has always been reported.
    return outcome.error_reported ? 1 : 0;
  };
}

}  // namespace vuzadureda

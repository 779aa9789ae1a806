#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/registry.hpp"
#include "app/output.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/emit/emit.hpp"
#include "quorvel/core/executor/call_again.hpp"
#include "quorvel/core/stages/stages.hpp"

namespace vuzadureda {
namespace {

struct StagedOptions {
  std::string stage;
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

constexpr ContextOption CONTEXT_OPTIONS[] = {
    {"--feature", "feature", "Feature description (for the stage that creates the feature folder)"},
    {"--jira", "jira", "Issue key to record with a new feature"},
    {"--scope", "scope", "Analysis scope: A (full application, the default) or B (cross-cutting concern)"},
    {"--analysis-dir", "analysis_dir", "Analysis folder of an earlier analyze-project run"},
    {"--priority", "priority", "deepwiki: generate only the stages up to this priority (P1, P2 or P3)"},
    {"--wiki-dir", "wiki_dir", "deepwiki: the wiki folder (default: wiki)"},
};

// A decimal integer: an optional sign, then digits, within 64 bits. CLI11 alone would take "0x2"
// as 2 and clamp a number too large for the type.
std::optional<std::int64_t> decimal_integer(const std::string& text) {
  std::size_t digits = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
  if (digits == text.size()) return std::nullopt;
  for (std::size_t i = digits; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The call `sub` parsed, as the commands printed to run it again repeat it: every option but
// --stage (each printed command names its own stage), in the order given.
quorvel::core::executor::CallAgain call_again(const CLI::App& sub, const std::string& command,
                                              const CLI::Option* stage_option) {
  quorvel::core::executor::CallAgain call(command);
  for (const CLI::Option* given : sub.parse_order()) {
    if (given == stage_option) continue;
    const std::vector<std::string>& results = given->results();
    call.option(given->get_name(), results.empty() ? "" : results.back());
  }
  return call;
}

}  // namespace

// Every staged command shares these options; the runner decides what each command reads.
Handler configure_staged(CLI::App& sub, std::string_view name) {
  auto options = std::make_shared<StagedOptions>();
  CLI::Option* stage =
      sub.add_option("--stage", options->stage, "Stage number to run (default: resume where the state files stand)");
  CLI::Option* feature_dir =
      sub.add_option("--feature-dir", options->feature_dir, "Feature folder: a name under specs/ or an absolute path");
  CLI::Option* path = sub.add_option("--path", options->path, "Project path (context key project_path)");
  auto values = std::make_shared<std::vector<std::string>>(std::size(CONTEXT_OPTIONS));
  std::vector<CLI::Option*> context_options;
  for (std::size_t i = 0; i < std::size(CONTEXT_OPTIONS); ++i) {
    // "--scope=" gives the key an empty value, which the scope guard then refuses by name.
    context_options.push_back(
        sub.add_option(CONTEXT_OPTIONS[i].option, (*values)[i], CONTEXT_OPTIONS[i].help)->expected(0, 1));
  }
  return [command = std::string(name), options, values, stage, feature_dir, path, context_options, &sub]() -> int {
    std::optional<std::int64_t> stage_num;
    if (stage->count() > 0) {
      stage_num = decimal_integer(options->stage);
      if (!stage_num) {
        std::cerr << "Invalid value for --stage: " << quorvel::py_repr(std::string_view(options->stage))
                  << " (expected a decimal integer within 64 bits)\n";
        return 2;
      }
    }
    quorvel::Json context = quorvel::Json::object();
    if (path->count() > 0) context["project_path"] = options->path;
    for (std::size_t i = 0; i < context_options.size(); ++i) {
      if (context_options[i]->count() > 0) context[CONTEXT_OPTIONS[i].key] = (*values)[i];
    }
    quorvel::core::emit::Reporter reporter;
    const auto outcome = quorvel::core::stages::run_staged(
        {.reporter = &reporter,
         .call_again = call_again(sub, command, stage),
         .stage_started = [](const std::string& line) { note_recovery(line); },
         .stage_recorded = [](const std::string& line) { note_recovery_recorded(line); }},
        command, stage_num, path->count() > 0 ? std::optional<std::string>(options->path) : std::nullopt,
        feature_dir->count() > 0 ? std::optional<std::string>(options->feature_dir) : std::nullopt,
        context.empty() ? std::nullopt : std::optional<quorvel::Json>(context));
    // A stage that did not succeed has always been reported.
    return outcome.error_reported ? 1 : 0;
  };
}

}  // namespace vuzadureda

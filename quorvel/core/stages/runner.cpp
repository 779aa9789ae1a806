#include <algorithm>
#include <filesystem>
#include <set>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/emit/emit.hpp"
#include "quorvel/core/prompts/prompts.hpp"
#include "quorvel/core/stages/stages.hpp"
#include "quorvel/core/state/feature_state_manager.hpp"
#include "quorvel/core/state/folders.hpp"
#include "quorvel/core/state/inside_repository.hpp"
#include "quorvel/core/state/wiki_state_manager.hpp"
#include "quorvel/core/utils/utils.hpp"
#include "quorvel/core/workflow/executor/executor.hpp"
#include "quorvel/setup/preflight/discovery.hpp"

namespace quorvel::core::stages {
namespace fs = std::filesystem;
using emit::emit_error;

namespace {

template <std::size_t N>
bool is_in(const std::array<std::string_view, N>& set, std::string_view name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

// The caller's text under `key`: nullopt when the key is missing or null. Raises TypeError for
// a value of another kind, naming the key.
std::optional<std::string> context_text(const Json& context, const char* key) {
  const auto it = context.find(key);
  if (it == context.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw TypeError("The context value '" + std::string(key) + "' must be text");
  return it->get<std::string>();
}

std::string ascii_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::optional<fs::path> wiki_folder(const std::optional<std::string>& wiki_dir) {
  if (!wiki_dir || wiki_dir->empty()) return std::nullopt;
  return fs::path(*wiki_dir);
}

// The wiki folder as recovery commands name it; nullopt for the default folder "wiki", whose
// texts stay as they always were.
std::optional<std::string> other_wiki_folder(const state::WikiStateManager& manager) {
  const std::string text = path_text(manager.wiki_dir());
  if (text == "wiki") return std::nullopt;
  return text;
}

// "rm <state file> && vuzadureda deepwiki [--wiki-dir=<folder>]": starts the wiki in use afresh.
std::string restart_wiki_command(const state::WikiStateManager& manager) {
  const std::optional<std::string> other = other_wiki_folder(manager);
  if (!other) return "rm wiki/state.json && vuzadureda deepwiki";
  return "rm " + shell_word(path_text(manager.state_file())) +
         " && vuzadureda deepwiki --wiki-dir=" + shell_word(*other);
}

// Nothing of the wiki is left to run: report it, and on a full run mark the wiki complete.
void report_deepwiki_complete(const std::optional<std::string>& priority, const std::optional<std::string>& wiki_dir) {
  const bool is_full_workflow = !priority || ascii_upper(*priority) == "P3";
  const std::string priority_desc = priority && !priority->empty() ? " (priority " + *priority + ")" : "";
  const state::WikiStateManager manager(wiki_folder(wiki_dir));
  std::vector<std::string> next_steps = {"Review generated documentation in wiki/"};
  next_steps.push_back(is_full_workflow ? "Start new wiki: " + restart_wiki_command(manager)
                                        : "Run with higher priority to generate more docs (e.g., --priority=P3)");
  emit::emit_complete("DeepWiki Complete", "All" + priority_desc + " stages have been completed.", next_steps);
  if (is_full_workflow && manager.exists()) manager.complete_workflow();
}

// A state file in a folder the tool found itself must not lead out of the repository; one in a
// folder the user named is taken as named. Reports the refusal and answers false.
bool state_file_inside(const fs::path& state_file, const fs::path& repo_root, const char* option) {
  try {
    state::require_inside_repository(state_file, repo_root);
    return true;
  } catch (const InvalidValueError& e) {
    emit_error("State file outside the repository", e.what(),
               std::string("Remove the symlink, or name the folder with ") + option + " to use it anyway");
    return false;
  }
}

}  // namespace

void run_staged_command(std::string_view command_view, std::optional<std::int64_t> stage,
                        const std::optional<std::string>& /*path*/, const std::optional<std::string>& feature_dir,
                        const std::optional<Json>& context) {
  const std::string command(command_view);
  const Json caller = context && context->is_object() ? *context : Json::object();
  const bool has_folder_arg = feature_dir && !feature_dir->empty();
  const std::optional<std::string> folder_arg = has_folder_arg ? feature_dir : std::nullopt;

  const auto executor = workflow::executor::create_executor(command);
  if (!executor) {
    emit_error("Unknown workflow", "No workflow configuration found for command: " + command, "vuzadureda --help");
    return;
  }
  const std::vector<std::string> stages = prompts::get_stage_order(command);
  if (stages.empty()) {
    emit_error("No fragments found", "No prompt fragments found for command: " + command,
               "vuzadureda " + command + " --stage=1");
    return;
  }
  const int total_stages = executor->total_stages();
  const bool is_standalone = is_in(STANDALONE_COMMANDS, command);
  std::optional<fs::path> feature_path;
  std::optional<state::FeatureStateManager> state_manager;
  bool folder_exists = false;
  bool state_exists = false;

  if (!is_standalone) {
    const fs::path repo_root = utils::find_repo_root();
    const fs::path specs_dir("specs");
    if (has_folder_arg) {
      feature_path = state::resolve_feature_folder(*feature_dir, specs_dir);
    } else {
      feature_path = setup::preflight::find_feature_dir(repo_root);
      if (!feature_path && !is_in(BRANCH_AGNOSTIC_COMMANDS, command)) {
        emit_error("No feature branch detected",
                   "You must be on a feature branch to run this command. The current branch does not match any "
                   "feature directory in specs/.",
                   "vuzadureda create-feature 'your feature'  OR  git checkout <feature-branch>");
        return;
      }
    }
    if (feature_path) {
      std::error_code ec;
      folder_exists = fs::exists(*feature_path, ec);
      state_manager.emplace(*feature_path);
      if (!has_folder_arg && !state_file_inside(state_manager->state_file, repo_root, "--feature-dir")) return;
      state_exists = state_manager->exists();
    }
  }

  std::optional<std::string> wiki_dir;
  std::optional<state::WikiStateManager> wiki_manager;
  if (command == "deepwiki") {
    wiki_dir = context_text(caller, "wiki_dir");
    wiki_manager.emplace(wiki_folder(wiki_dir));
    if (!wiki_folder(wiki_dir) &&
        !state_file_inside(wiki_manager->state_file(), utils::find_repo_root(), "--wiki-dir")) {
      return;
    }
    state_exists = wiki_manager->exists();
  }

  if (!stage) {
    if (command == "deepwiki") {
      const std::optional<std::string> priority = context_text(caller, "priority");
      std::optional<int> detected;
      try {
        detected = _auto_detect_deepwiki_stage(stages, priority, wiki_dir);
      } catch (const JsonSyntaxError& e) {
        emit_error("Corrupted state file", std::string("Wiki state file is corrupted: ") + e.what(),
                   restart_wiki_command(*wiki_manager) + " --stage=1");
        return;
      }
      if (!detected) {
        report_deepwiki_complete(priority, wiki_dir);
        return;
      }
      stage = *detected;
    } else if (!is_standalone) {
      try {
        stage = _auto_detect_stage(command, folder_arg, stages);
      } catch (const JsonSyntaxError& e) {
        // The placeholder path is a hint to fill in, not a path to quote.
        const std::string state_path = _build_state_path(folder_arg);
        emit_error(
            "Corrupted state file", std::string("Feature state file is corrupted: ") + e.what(),
            "rm " + (folder_arg ? shell_word(state_path) : state_path) + " && vuzadureda " + command + " --stage=1");
        return;
      }
    } else {
      stage = 1;
    }
  }

  if (*stage < 1 || *stage > total_stages) {
    emit_error("Invalid stage",
               "Stage " + std::to_string(*stage) + " is not valid. Command '" + command + "' has " +
                   std::to_string(total_stages) + " stages.",
               "vuzadureda " + command + " --stage=1");
    return;
  }
  const auto* stage_def = executor->get_stage_by_num(static_cast<int>(*stage));
  if (stage_def == nullptr) {
    emit_error("Stage not found", "Stage " + std::to_string(*stage) + " not found in workflow configuration",
               "vuzadureda " + command + " --stage=1");
    return;
  }
  const std::string stage_id = stage_def->id;

  Json state_context = Json::object();
  if (state_manager && state_exists) {
    try {
      state_context = state_manager->get_prompt_context(command, stage_id);
    } catch (const NotFoundError& e) {
      emit_error("State file error", e.what(), "vuzadureda create-feature 'your feature description'");
      return;
    } catch (const JsonSyntaxError& e) {
      emit_error("State file error", e.what(), "vuzadureda create-feature 'your feature description'");
      return;
    }
  }

  static const std::set<std::string, std::less<>> kCallerNamed = {"feature", "jira", "scope"};
  static const std::set<std::string, std::less<>> kStateExcluded = {"feature", "jira", "scope", "feature_dir"};
  std::vector<workflow::executor::ExecutionContext::NamedValue> values;
  const auto caller_value = [&](const char* key, Json fallback) {
    const auto it = caller.find(key);
    return it == caller.end() ? fallback : *it;
  };
  values.emplace_back("command", command);
  values.emplace_back("stage_num", *stage);
  values.emplace_back("total_stages", total_stages);
  values.emplace_back("feature_dir", feature_path ? path_text(*feature_path) : folder_arg.value_or(""));
  values.emplace_back("feature", caller_value("feature", ""));
  values.emplace_back("jira", caller_value("jira", ""));
  values.emplace_back("scope", caller_value("scope", "A"));
  values.emplace_back("folder_exists", folder_exists);
  values.emplace_back("state_exists", state_exists);
  for (const auto& [key, value] : state_context.items()) {
    if (kStateExcluded.count(key) == 0 && !caller.contains(key)) values.emplace_back(key, value);
  }
  for (const auto& [key, value] : caller.items()) {
    if (kCallerNamed.count(key) == 0) values.emplace_back(key, value);
  }
  const workflow::executor::ExecutionContext exec_context(std::move(values));

  if (state_manager && state_exists) state_manager->update_prompt(command, stage_id, "in_progress");
  const workflow::executor::StageResult result = executor->execute_stage(stage_id, exec_context);
  if (result.success && state_manager && state_exists && result.is_terminal) {
    state_manager->update_prompt(command, stage_id, "completed");
  }
}

}  // namespace quorvel::core::stages

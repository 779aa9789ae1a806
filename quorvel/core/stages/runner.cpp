#include <algorithm>
#include <filesystem>
#include <set>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/constants/constants.hpp"
#include "quorvel/core/features/feature_creation.hpp"
#include "quorvel/core/stages/stages.hpp"
#include "quorvel/core/state/feature_state_manager.hpp"
#include "quorvel/core/state/folders.hpp"
#include "quorvel/core/state/inside_repository.hpp"
#include "quorvel/core/state/wiki_state_manager.hpp"
#include "quorvel/core/utils/utils.hpp"
#include "quorvel/setup/preflight/discovery.hpp"

namespace quorvel::core::stages {
namespace fs = std::filesystem;

namespace {

template <std::size_t N>
bool is_in(const std::array<std::string_view, N>& set, std::string_view name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

using executor::CallAgain;

// The wiki folder a deepwiki call named, when it named one (an empty text names none). Raises
// TypeError when the value is not text.
std::optional<std::string> named_wiki(std::string_view command, const Json& context) {
  if (command != "deepwiki") return std::nullopt;
  std::optional<std::string> named = context_text(context, "wiki_dir");
  return named && !named->empty() ? named : std::nullopt;
}

// The call again of a caller that gave none: the command with the folders it names, so that a
// printed command runs on the same feature or wiki as this call.
CallAgain call_of(std::string_view command, const std::optional<std::string>& folder,
                  const std::optional<std::string>& wiki) {
  CallAgain call(command);
  if (folder) call.option("--feature-dir", *folder);
  if (wiki) call.option("--wiki-dir", *wiki);
  return call;
}

// The --feature-dir value that names `folder`, which the lookup found under the repository's
// specs, from the current folder: its name when specs/<name> here is that folder, else its path.
std::string feature_dir_value(const fs::path& folder) {
  std::error_code ec;
  if (fs::equivalent(fs::path(constants::SPECS_DIR) / folder.filename(), folder, ec)) {
    return path_text(folder.filename());
  }
  const fs::path absolute = fs::absolute(folder, ec);
  return path_text(ec ? folder : absolute);
}

// A file as the operand of a printed rm: one shell word, and never one that rm reads as an option.
std::string rm_operand(const fs::path& file) {
  const std::string text = path_text(file);
  return shell_word(starts_with(text, "-") ? "./" + text : text);
}

// Nothing of the wiki is left to run: report it, and on a full run mark the wiki complete.
// `restart` is the command that starts the wiki afresh.
void report_deepwiki_complete(emit::Reporter& reporter, const std::optional<std::string>& priority,
                              const state::WikiStateManager& manager, const std::string& restart) {
  const bool is_full_workflow = !priority || ascii_upper(*priority) == "P3";
  const std::string priority_desc = priority && !priority->empty() ? " (priority " + *priority + ")" : "";
  std::vector<std::string> next_steps = {"Review generated documentation in wiki/"};
  next_steps.push_back(is_full_workflow ? "Start new wiki: " + restart
                                        : "Run with higher priority to generate more docs (e.g., --priority=P3)");
  reporter.emit_complete("DeepWiki Complete", "All" + priority_desc + " stages have been completed.", next_steps);
  if (is_full_workflow && manager.exists()) manager.complete_workflow();
}

// One staged run, step by step: locate the workflow and the state, choose the stage, build the
// context, record and run. Each step answers false once it has reported an error.
class Run {
 public:
  Run(const Seams& seams, std::string_view command, const std::optional<std::string>& feature_dir,
      const std::optional<Json>& context)
      : reporter_(seams.reporter ? *seams.reporter : emit::default_reporter()),
        seams_(seams),
        now_(seams.now ? seams.now : clock::Clock(clock::now)),
        command_(command),
        caller_(context && context->is_object() ? *context : Json::object()),
        folder_arg_(feature_dir && !feature_dir->empty() ? feature_dir : std::nullopt),
        wiki_dir_(named_wiki(command_, caller_)),
        call_(seams.call_again ? *seams.call_again : call_of(command_, folder_arg_, wiki_dir_)),
        is_standalone_(is_in(STANDALONE_COMMANDS, command_)) {}

  RunOutcome operator()(std::optional<std::int64_t> stage) {
    if (!locate_workflow() || !locate_state(stage) || !choose_stage(stage)) return outcome();
    const std::optional<Json> state_context = prompt_context();
    if (!state_context) return outcome();
    record_and_run(build_context(*state_context));
    return outcome();
  }

 private:
  RunOutcome outcome() const { return {.error_reported = reporter_.error_count() > errors_before_}; }

  void error(const std::string& type, const std::string& message, const std::string& recovery) {
    reporter_.emit_error(type, message, recovery);
  }

  // Removes the wiki's state file and starts the wiki again.
  std::string restart_wiki(std::optional<std::int64_t> stage) const {
    return "rm " + rm_operand(wiki_manager_->state_file()) + " && " + call_.line(stage);
  }

  // The call that runs the started stage again on the feature it runs on. With --stage, a call
  // that names no folder would take --feature of another name for a new feature and leave the
  // one found here, whose state records the stage: then the line names that folder.
  std::string again_on_this_feature() const {
    if (folder_arg_ || !feature_path_ || !is_another_feature(*feature_path_, stage_)) return call_.line(stage_);
    return again_on(*feature_path_);
  }

  // The call that runs the stage that made the feature `made` again on it. A plain call finds it
  // by its branch; outside git it has none, and the call would make yet another feature.
  std::string again_on_made(const features::CreatedFeature& made) const {
    return made.branch_created ? call_.line(stage_) : again_on(made.folder);
  }

  // The call with --feature-dir naming `folder` (once: in place of the empty one it may have).
  std::string again_on(const fs::path& folder) const {
    return CallAgain(call_).set_option("--feature-dir", feature_dir_value(folder)).line(stage_);
  }

  bool locate_workflow() {
    executor_ = seams_.create_executor ? seams_.create_executor(command_, reporter_, now_)
                                       : executor::create_executor(command_, reporter_, now_);
    if (!executor_) {
      error("Unknown workflow", "No workflow configuration found for command: " + command_, "vuzadureda --help");
      return false;
    }
    stages_ = seams_.stage_order ? seams_.stage_order(command_) : prompts::get_stage_order(command_);
    if (stages_.empty()) {
      error("No fragments found", "No prompt fragments found for command: " + command_, call_.line(1));
      return false;
    }
    total_stages_ = executor_->total_stages();
    return true;
  }

  // The feature folder (found once: the branch is asked of git at most once per run) and the
  // state manager of the feature or of the wiki.
  bool locate_state(std::optional<std::int64_t> stage) {
    const fs::path repo_root = utils::find_repo_root();
    if (!is_standalone_) {
      if (folder_arg_) {
        feature_path_ = state::resolve_feature_folder(*folder_arg_, fs::path(constants::SPECS_DIR));
      } else {
        feature_path_ = setup::preflight::find_feature_dir(repo_root);
        if (feature_path_ && is_another_feature(*feature_path_, stage)) feature_path_.reset();
        if (!feature_path_ && !is_in(BRANCH_AGNOSTIC_COMMANDS, command_)) {
          error("No feature branch detected",
                "You must be on a feature branch to run this command. The current branch does not match any "
                "feature directory in specs/.",
                "vuzadureda create-feature 'your feature'  OR  git checkout <feature-branch>");
          return false;
        }
      }
      if (feature_path_) {
        std::error_code ec;
        folder_exists_ = fs::exists(*feature_path_, ec);
        state_manager_.emplace(*feature_path_, now_);
        if (!folder_arg_ && !inside_repository(state_manager_->state_file, repo_root, "--feature-dir")) return false;
        state_exists_ = state_manager_->exists();
      }
    }
    if (command_ == "deepwiki") {
      wiki_manager_.emplace(wiki_dir_ ? std::optional<fs::path>(*wiki_dir_) : std::nullopt, now_);
      if (!wiki_dir_ && !inside_repository(wiki_manager_->state_file(), repo_root, "--wiki-dir")) {
        return false;
      }
      state_exists_ = wiki_manager_->exists();
    }
    return true;
  }

  // A stage that runs before the feature's folder exists (up to the one that makes it), named with
  // --stage and given --feature, is about the feature that --feature describes. On a
  // feature-style branch the lookup falls back to the highest-numbered folder, an older feature:
  // that one counts only when its name after the number is the short name create-feature gives
  // the description (a re-run). Otherwise the run goes on as where no folder is found, so the
  // older feature's state is neither reopened nor recorded in, and the stage that makes the
  // folder makes the new feature instead of finding one there.
  bool is_another_feature(const fs::path& found, std::optional<std::int64_t> stage) const {
    if (!stage || *stage < 1 || *stage > total_stages_) return false;
    const auto* stage_def = executor_->get_stage_by_num(static_cast<int>(*stage));
    if (stage_def == nullptr || stage_def->requires_folder || !makes_feature_folder()) return false;
    const auto feature = caller_.find("feature");
    if (feature == caller_.end() || !feature->is_string() || strip(feature->get_ref<const std::string&>()).empty()) {
      return false;
    }
    return !features::is_named_for(found.filename().string(), feature->get_ref<const std::string&>());
  }

  bool makes_feature_folder() const {
    for (int n = 1; n <= total_stages_; ++n) {
      const auto* stage_def = executor_->get_stage_by_num(n);
      if (stage_def != nullptr && stage_def->creates_folder) return true;
    }
    return false;
  }

  // A state file in a folder the tool found itself must not lead out of the repository; one in a
  // folder the user named is taken as named.
  bool inside_repository(const fs::path& state_file, const fs::path& repo_root, const char* option) {
    try {
      state::require_inside_repository(state_file, repo_root);
      return true;
    } catch (const InvalidValueError& e) {
      error("State file outside the repository", e.what(),
            std::string("Remove the symlink, or name the folder with ") + option + " to use it anyway");
      return false;
    }
  }

  bool choose_stage(std::optional<std::int64_t> stage) {
    if (stage) {
      stage_ = *stage;
    } else if (command_ == "deepwiki") {
      const std::optional<std::string> priority = context_text(caller_, "priority");
      std::optional<int> detected;
      try {
        detected = _auto_detect_deepwiki_stage(stages_, priority, wiki_dir_);
      } catch (const JsonSyntaxError& e) {
        error("Corrupted state file", std::string("Wiki state file is corrupted: ") + e.what(), restart_wiki(1));
        return false;
      }
      if (!detected) {
        report_deepwiki_complete(reporter_, priority, *wiki_manager_, restart_wiki(std::nullopt));
        return false;
      }
      stage_ = *detected;
    } else if (!is_standalone_) {
      try {
        stage_ = _auto_detect_stage_of(command_, feature_path_, stages_, reporter_.out(), reporter_.out_color());
      } catch (const JsonSyntaxError& e) {
        // The file the error names, which the folder lookup found; without a folder named, the
        // placeholder path is a hint to fill in, not a path to quote.
        const std::string state_path =
            folder_arg_ ? rm_operand(state_manager_->state_file) : _build_state_path(std::nullopt);
        error("Corrupted state file", std::string("Feature state file is corrupted: ") + e.what(),
              "rm " + state_path + " && " + call_.line(1));
        return false;
      }
    } else {
      stage_ = 1;
    }

    if (stage_ < 1 || stage_ > total_stages_) {
      error("Invalid stage",
            "Stage " + std::to_string(stage_) + " is not valid. Command '" + command_ + "' has " +
                std::to_string(total_stages_) + " stages.",
            call_.line(1));
      return false;
    }
    const auto* stage_def = executor_->get_stage_by_num(static_cast<int>(stage_));
    if (stage_def == nullptr) {
      error("Stage not found", "Stage " + std::to_string(stage_) + " not found in workflow configuration",
            call_.line(1));
      return false;
    }
    stage_id_ = stage_def->id;
    return true;
  }

  // The state's prompt context, empty without a feature state; nullopt once an error is reported.
  std::optional<Json> prompt_context() {
    if (!state_manager_ || !state_exists_) return Json::object();
    try {
      return state_manager_->get_prompt_context(command_, stage_id_);
    } catch (const NotFoundError& e) {
      error("State file error", e.what(), "vuzadureda create-feature 'your feature description'");
    } catch (const JsonSyntaxError& e) {
      error("State file error", e.what(), "vuzadureda create-feature 'your feature description'");
    }
    return std::nullopt;
  }

  executor::ExecutionContext build_context(const Json& state_context) const {
    static const std::set<std::string, std::less<>> CALLER_NAMED = {"feature", "jira", "scope"};
    static const std::set<std::string, std::less<>> STATE_EXCLUDED = {"feature", "jira", "scope", "feature_dir"};
    std::vector<executor::ExecutionContext::NamedValue> values;
    const auto caller_value = [&](const char* key, Json fallback) {
      const auto it = caller_.find(key);
      return it == caller_.end() ? fallback : *it;
    };
    values.emplace_back("command", command_);
    values.emplace_back("stage_num", stage_);
    values.emplace_back("total_stages", total_stages_);
    values.emplace_back("feature_dir", feature_path_ ? path_text(*feature_path_) : folder_arg_.value_or(""));
    values.emplace_back("feature", caller_value("feature", ""));
    values.emplace_back("jira", caller_value("jira", ""));
    values.emplace_back("scope", caller_value("scope", "A"));
    values.emplace_back("folder_exists", folder_exists_);
    values.emplace_back("state_exists", state_exists_);
    for (const auto& [key, value] : state_context.items()) {
      if (STATE_EXCLUDED.count(key) == 0 && !caller_.contains(key)) values.emplace_back(key, value);
    }
    for (const auto& [key, value] : caller_.items()) {
      if (CALLER_NAMED.count(key) == 0) values.emplace_back(key, value);
    }
    return executor::ExecutionContext(std::move(values));
  }

  void record_and_run(const executor::ExecutionContext& context) {
    const bool records = state_manager_ && state_exists_;
    const std::string again = again_on_this_feature();
    if (seams_.stage_started) seams_.stage_started(again);
    if (records) {
      state_manager_->update_prompt(command_, stage_id_, "in_progress");
      if (seams_.stage_recorded) seams_.stage_recorded(again);
    }
    // The stage that makes the feature records itself in the new feature's state.
    executor_->on_stage_recorded([this](const features::CreatedFeature& made) {
      if (seams_.stage_recorded) seams_.stage_recorded(again_on_made(made));
    });
    executor_->set_call_again(call_);
    const executor::StageResult result = executor_->execute_stage(stage_id_, context);
    if (result.success && records && result.is_terminal)
      state_manager_->update_prompt(command_, stage_id_, "completed");
  }

  emit::Reporter& reporter_;
  const Seams& seams_;
  const clock::Clock now_;
  const int errors_before_ = reporter_.error_count();
  const std::string command_;
  const Json caller_;
  const std::optional<std::string> folder_arg_;
  const std::optional<std::string> wiki_dir_;  // the wiki folder a deepwiki call named
  const CallAgain call_;
  const bool is_standalone_;

  std::unique_ptr<executor::StateMachineExecutor> executor_;
  std::vector<std::string> stages_;
  int total_stages_ = 0;
  std::optional<fs::path> feature_path_;
  std::optional<state::FeatureStateManager> state_manager_;
  bool folder_exists_ = false;
  bool state_exists_ = false;
  std::optional<state::WikiStateManager> wiki_manager_;
  std::int64_t stage_ = 0;
  std::string stage_id_;
};

}  // namespace

RunOutcome run_staged(const Seams& seams, std::string_view command, std::optional<std::int64_t> stage,
                      const std::optional<std::string>& /*path*/, const std::optional<std::string>& feature_dir,
                      const std::optional<Json>& context) {
  return Run(seams, command, feature_dir, context)(stage);
}

void run_staged_command(std::string_view command, std::optional<std::int64_t> stage,
                        const std::optional<std::string>& path, const std::optional<std::string>& feature_dir,
                        const std::optional<Json>& context) {
  run_staged(Seams{}, command, stage, path, feature_dir, context);
}

}  // namespace quorvel::core::stages

/*
 * Runs one workflow stage. execute_stage looks the stage up and reports every failed guard. It
 * makes the feature folder when the stage creates one and no feature_dir is given, and for the
 * "deepwiki" workflow it opens the wiki state. It then prints the prompt, which fragments_of and
 * print_prompt assemble from markdown files. The wiki stage is marked completed only after the
 * prompt is flushed, so the order of these steps matters. create_executor wraps the registry
 * lookup.
 */
#include "quorvel/core/executor/executor.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/emit/emit.hpp"
#include "quorvel/core/features/feature_creation.hpp"
#include "quorvel/core/state/feature_state_manager.hpp"
#include "quorvel/core/state/wiki_state_manager.hpp"
#include "quorvel/core/utils/utils.hpp"
#include "quorvel/core/workflow/registry/registry.hpp"

namespace quorvel::core::executor {
namespace registry = workflow::registry;
namespace fs = std::filesystem;
using definitions::StageDefinition;

namespace {

// The fragments a stage delivers: its chunks for the scope in chunk order, else its own fragment.
std::vector<std::string> fragments_of(const StageDefinition& stage, const Json& context) {
  if (stage.is_chunked()) {
    const auto scope = context.find("scope");
    // A scope that is missing or is not a text falls back to "A", so {"scope": 3} searches the
    // chunks of "A".
    const std::string scope_text = scope != context.end() && scope->is_string() ? scope->get<std::string>() : "A";
    // A chunk map that is absent or empty falls back to the stage's own single fragment.
    if (const definitions::ChunkMap* chunks = stage.get_chunks(scope_text); chunks != nullptr && !chunks->empty()) {
      std::vector<std::string> out;
      for (const auto& [number, fragment] : *chunks) out.push_back(fragment);
      return out;
    }
  }
  return {stage.fragment};
}

void print_prompt(std::ostream& out, const definitions::WorkflowConfig& workflow, const StageDefinition& stage,
                  const Json& context) {
  out << "== " << workflow.name() << ": stage " << stage.stage_num << " of " << workflow.total_stages() << ", "
      << stage.id << " (" << stage.title << ") ==\n";
  const fs::path folder = utils::find_repo_root() / "prompts" / workflow.name();
  for (const std::string& fragment : fragments_of(stage, context)) {
    const fs::path file = folder / (fragment + ".md");
    // The error_code form makes a failed status check count as a missing file instead of throwing.
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) {
      const std::string text = read_text_file(file);
      out << text;
      // A fragment without a final line end gets one, so the next fragment starts on its own line.
      if (!text.empty() && text.back() != '\n') out << '\n';
    } else {
      out << "Prompt fragment " << fragment << " of stage " << stage.id << " (" << stage.title << "): no file prompts/"
          << workflow.name() << "/" << fragment << ".md in the repository\n";
    }
  }
  // The flush pushes the prompt out before execute_stage records the wiki stage as completed.
  out.flush();
}

// The stage that starts a feature: makes the folder, its state and branch as create-feature
// does, and records the stage, since the runner had no state file to record it in.
void create_feature_folder(const emit::Reporter& reporter, const clock::Clock& now,
                           const definitions::WorkflowConfig& workflow, const StageDefinition& stage,
                           const Json& context, const StateMachineExecutor::StageRecorded& recorded) {
  const std::string description = context_text(context, "feature").value_or("");
  std::optional<std::string> jira = context_text(context, "jira");
  // An empty "jira" text counts as no value, so create_feature receives nullopt rather than "".
  if (jira && jira->empty()) jira.reset();
  const features::CreatedFeature made = features::create_feature(description, jira, utils::find_repo_root(), now);
  features::print_created(reporter.out(), reporter.err(), made);
  const auto& prompts = state::FeatureStateManager::VALID_PROMPTS;
  // State is written, and the hook called, only for workflows listed in VALID_PROMPTS. For any
  // other workflow the folder is made but no stage is recorded.
  if (std::find(prompts.begin(), prompts.end(), workflow.name()) != prompts.end()) {
    state::FeatureStateManager(made.folder, now).update_prompt(workflow.name(), stage.id, "in_progress");
    if (recorded) recorded(made);
  }
}

std::optional<fs::path> wiki_dir_of(const Json& context) {
  const std::optional<std::string> dir = context_text(context, "wiki_dir");
  // A missing or empty "wiki_dir" passes no folder to WikiStateManager.
  if (!dir || dir->empty()) return std::nullopt;
  return fs::path(*dir);
}

}  // namespace

ExecutionContext::ExecutionContext(std::vector<NamedValue> named_values) : values_(Json::object()) {
  for (auto& [key, value] : named_values) {
    // Any repeated key throws, even when both values are equal, so no value silently replaces
    // another.
    if (values_.contains(key)) throw DuplicateKeyError("Duplicate key in the execution context: '" + key + "'");
    values_[key] = std::move(value);
  }
}

StateMachineExecutor::StateMachineExecutor(const definitions::WorkflowConfig& workflow, emit::Reporter& reporter,
                                           clock::Clock now)
    : workflow_(&workflow), reporter_(&reporter), now_(std::move(now)), call_again_(workflow.name()) {}

const StageDefinition* StateMachineExecutor::get_stage_by_num(int stage_num) const noexcept {
  return workflow_->get_stage_by_num(stage_num);
}

StageResult StateMachineExecutor::execute_stage(std::string_view stage_id, const ExecutionContext& context) const {
  const std::string& name = workflow_->name();
  const StageDefinition* stage = workflow_->get_stage(stage_id);
  if (stage == nullptr) {
    reporter_->emit_error("Stage not found",
                          "Stage '" + std::string(stage_id) + "' not found in workflow '" + name + "'",
                          call_again_.line(1));
    return {};
  }
  const Json& values = context.values();
  const auto failures = stage->validate_guards(values);
  // Every failed guard is reported, not just the first, before the single failure result is
  // returned.
  for (const definitions::GuardFailure& failure : failures) {
    reporter_->emit_error(failure.guard->error_type, failure.message, failure.guard->recovery_cmd);
  }
  if (!failures.empty()) return {.success = false, .is_terminal = stage->is_terminal};

  // A feature_dir that is given and not empty means the folder exists, so creation is skipped.
  if (stage->creates_folder && context_text(values, "feature_dir").value_or("").empty()) {
    create_feature_folder(*reporter_, now_, *workflow_, *stage, values, stage_recorded_);
  }
  std::optional<state::WikiStateManager> wiki;
  if (name == "deepwiki") {
    wiki.emplace(wiki_dir_of(values), now_);
    // The wiki state is set up before the prompt is printed, so a new wiki folder has a state file
    // when update_stage runs.
    wiki->initialize_if_missing("none");
  }
  print_prompt(reporter_->out(), *workflow_, *stage, values);
  // Recorded only once the prompt is out, so that a run that failed before offers the stage again.
  if (wiki) wiki->update_stage(stage->id, "completed");
  return {.success = true, .is_terminal = stage->is_terminal};
}

std::unique_ptr<StateMachineExecutor> create_executor(std::string_view command, emit::Reporter& reporter,
                                                      const clock::Clock& now) {
  const definitions::WorkflowConfig* workflow = registry::find_workflow(command);
  // An unknown command gives nullptr, and the reporter is not used.
  if (workflow == nullptr) return nullptr;
  return std::make_unique<StateMachineExecutor>(*workflow, reporter, now);
}

}  // namespace quorvel::core::executor

// The workflow executor: runs one stage of a workflow table, found by the command's name. It
// checks the stage's guards against the execution context (a failed guard is reported through
// the reporter with its error type, message and recovery command), makes the feature folder for
// a stage that creates it, keeps the wiki state of a "deepwiki" run, and prints the stage's
// prompt for the agent.
//
// Prompt fragments are read from "prompts/<command>/<fragment>.md" under the repository root
// (the nearest folder upwards from the current one that holds ".git"); a chunked stage prints
// the fragment of each of its chunks for the context's scope, in chunk order. A fragment without
// a file is printed as a short text naming the stage, its title and the fragment.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/base/clock.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/core/emit/emit.hpp"
#include "quorvel/core/executor/call_again.hpp"
#include "quorvel/core/features/feature_creation.hpp"
#include "quorvel/core/workflow/definitions/definitions.hpp"

namespace quorvel::core::executor {

namespace definitions = workflow::definitions;

// The values a stage runs with, as one JSON object in the order given. Guards read it.
class ExecutionContext {
 public:
  using NamedValue = std::pair<std::string, Json>;

  // Raises DuplicateKeyError naming the first key that is given twice.
  explicit ExecutionContext(std::vector<NamedValue> named_values);

  const Json& values() const noexcept { return values_; }

 private:
  Json values_;
};

struct StageResult {
  bool success = false;      // the guards passed and the stage's prompt was delivered
  bool is_terminal = false;  // the stage ends its workflow
};

class StateMachineExecutor {
 public:
  // `workflow` must outlive the executor (the registry's tables live as long as the process), and
  // so must `reporter`, which takes the failed guards and whose output stream takes the prompt.
  // `now` stamps the progress records that the executor keeps itself.
  explicit StateMachineExecutor(const definitions::WorkflowConfig& workflow,
                                emit::Reporter& reporter = emit::default_reporter(), clock::Clock now = clock::now);
  virtual ~StateMachineExecutor() = default;

  int total_stages() const noexcept { return workflow_->total_stages(); }
  // The first stage numbered `stage_num`, or nullptr.
  const definitions::StageDefinition* get_stage_by_num(int stage_num) const noexcept;

  // Runs the stage `stage_id` with `context` and prints its prompt on the reporter's output. An
  // unknown stage or a failed guard is reported through the reporter and gives success false.
  // Errors of the feature creation, of the wiki state and of reading a fragment file pass to
  // the caller.
  // Tests derive from the executor to record the context a stage gets and script its result.
  virtual StageResult execute_stage(std::string_view stage_id, const ExecutionContext& context) const;

  // Called each time the executor itself records a stage as started in a feature state file (the
  // stage that makes the feature, which had no state file for its caller to record it in), with
  // the feature it made.
  using StageRecorded = std::function<void(const features::CreatedFeature& made)>;
  void on_stage_recorded(StageRecorded hook) { stage_recorded_ = std::move(hook); }

  // The call its recovery commands repeat (by default the command's name alone).
  void set_call_again(CallAgain call) { call_again_ = std::move(call); }

 private:
  const definitions::WorkflowConfig* workflow_;
  emit::Reporter* reporter_;
  clock::Clock now_;
  StageRecorded stage_recorded_;
  CallAgain call_again_;
};

// The executor of the workflow named `command`, or nullptr when there is none. Raises
// InvalidValueError when the table fails its own validation.
std::unique_ptr<StateMachineExecutor> create_executor(std::string_view command,
                                                      emit::Reporter& reporter = emit::default_reporter(),
                                                      const clock::Clock& now = clock::now);

// How callers that let tests choose the executor take it (create_executor by default).
using ExecutorFactory = std::function<std::unique_ptr<StateMachineExecutor>(
    std::string_view command, emit::Reporter& reporter, const clock::Clock& now)>;

}  // namespace quorvel::core::executor

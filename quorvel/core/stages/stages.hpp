// The staged-command runner: takes every staged command (specify ... tests, deepwiki,
// analyze-project, generate-guidelines) from its name to one executed stage. It finds the
// workflow and the feature folder, picks the stage a workflow resumes with from the state files,
// builds the execution context, records the feature prompt's progress and hands the stage to the
// workflow executor. User errors leave through the reporter (quorvel/core/emit) with a recovery
// command; the front end calls run_staged once per invocation, with its own reporter.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/base/clock.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/core/emit/emit.hpp"
#include "quorvel/core/executor/executor.hpp"
#include "quorvel/core/prompts/prompts.hpp"

namespace quorvel::core::stages {

// Commands that use no feature folder and no feature state.
inline constexpr std::array<std::string_view, 3> STANDALONE_COMMANDS = {"generate-guidelines", "analyze-project",
                                                                        "deepwiki"};
// Commands that still run when no feature folder is found.
inline constexpr std::array<std::string_view, 3> BRANCH_AGNOSTIC_COMMANDS = {"review", "specify", "tests"};

// What a run reaches outside itself, passed in by the front end (and by tests); each left empty
// is the process's own: the standard streams' reporter, the prompt catalogue, the workflow
// package's executors.
struct Seams {
  emit::Reporter* reporter = nullptr;         // reports, and the output stream for prompts
  prompts::StageOrder stage_order;            // the command's stage ids
  executor::ExecutorFactory create_executor;  // the executor of a command, or nullptr
  clock::Clock now;                           // the time of the progress records
  // The call as given, which every command the run prints to run the tool again repeats (with
  // the stage its text names). None: the command with the feature and wiki folders it names.
  std::optional<executor::CallAgain> call_again;
  // Told, just before the stage is recorded and run, the call that runs that stage again on the
  // very feature it runs on: should its prompt now not get out, the agent never saw the stage,
  // and the call must name that line.
  std::function<void(const std::string& call_again)> stage_started;
  // Told once a state file records that stage as started, by the runner or by the stage that
  // makes the feature, with the call that runs it again on the feature whose state records it
  // (the one the stage made, for that stage): from then on a plain call resumes after it, so an
  // error that ends the run must name that call too. An error before it leaves nothing a plain
  // call would skip.
  std::function<void(const std::string& call_again)> stage_recorded;
};

// How a run ended.
struct RunOutcome {
  bool error_reported = false;  // a user error went to the reporter; no stage succeeded
};

// Runs one stage of `command`: `stage` (1 is the first) or, when absent, the stage the state
// files resume with. `path` is accepted and not read. `feature_dir` names the feature folder (a
// name under "specs" of the current folder, or an absolute path; empty counts as absent).
// `context` (a JSON object; empty counts as absent) carries further execution-context keys; it
// must not hold command, stage_num, total_stages, feature_dir, folder_exists or state_exists.
//
// User errors are reported through the seams' reporter and end the run. Passed to the caller: errors of
// the repository-root and feature-folder lookups, DuplicateKeyError for a context key above,
// InvalidValueError "File too large: ..." of a state file, errors of the state updates and of
// the executor, and TypeError when `wiki_dir` or `priority` is given but not text.
RunOutcome run_staged(const Seams& seams, std::string_view command, std::optional<std::int64_t> stage = std::nullopt,
                      const std::optional<std::string>& path = std::nullopt,
                      const std::optional<std::string>& feature_dir = std::nullopt,
                      const std::optional<Json>& context = std::nullopt);

// run_staged with the process's own seams.
void run_staged_command(std::string_view command, std::optional<std::int64_t> stage = std::nullopt,
                        const std::optional<std::string>& path = std::nullopt,
                        const std::optional<std::string>& feature_dir = std::nullopt,
                        const std::optional<Json>& context = std::nullopt);

// The 1-based position in `stages` with which the feature workflow of `command` resumes: the
// stage after the recorded one, the last stage once the prompt is completed, else 1 (no folder,
// no state file, an unreadable record, or a recorded stage that `stages` lacks, which prints a
// warning). `feature_dir` is the caller's folder argument, unresolved. Raises JsonSyntaxError for
// a corrupt state file and the other load errors but a missing file or a record of the wrong shape.
int _auto_detect_stage(std::string_view command, const std::optional<std::string>& feature_dir,
                       const std::vector<std::string>& stages);
// The same for a feature folder already resolved (none: no folder), with the warning on `out`.
int _auto_detect_stage_of(std::string_view command, const std::optional<std::filesystem::path>& folder,
                          const std::vector<std::string>& stages, std::ostream& out, bool color);

// The stage number of the deepwiki table with which a wiki run resumes (only the stages of
// `priority` when one is given), or nullopt when the wiki is marked complete or nothing of that
// priority is left. `stages` is accepted and not read: the table's order rules. Raises
// JsonSyntaxError for a corrupt wiki state file and the other load errors but a missing file or a
// record of the wrong shape.
std::optional<int> _auto_detect_deepwiki_stage(const std::vector<std::string>& stages,
                                               const std::optional<std::string>& priority = std::nullopt,
                                               const std::optional<std::string>& wiki_dir = std::nullopt);

// The path of a feature state file by the folder argument's text: the placeholder
// "specs/<feature-dir>/.state/state.json" without a folder, the folder itself plus
// "/.state/state.json" when it is absolute or starts with "specs/", else under "specs/". The
// runner's recovery commands use only the placeholder: for a folder named they name the file the
// folder lookup found, since "specs/x" resolves to specs/specs/x, which this rule does not give.
std::string _build_state_path(const std::optional<std::string>& feature_dir);

}  // namespace quorvel::core::stages

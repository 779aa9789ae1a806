// FeatureStateManager owns the feature state file of one feature folder: it creates a fresh
// state, loads and saves it by the common rule of state_io.hpp, records a prompt's progress and
// the access mode, and answers the prompt context and the next action. It holds only paths;
// every update loads the file, changes the record and writes the whole file back, holding the
// lock of state_lock.hpp from the load to the save.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/base/clock.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/core/constants/constants.hpp"
#include "quorvel/core/prompts/prompts.hpp"
#include "quorvel/core/state/feature_state.hpp"

namespace quorvel::core::state {

// The optional arguments of update_prompt; each that holds a value replaces its field.
struct PromptUpdate {
  std::optional<std::vector<std::string>> artifacts;
  std::optional<std::int64_t> iterations;
  std::optional<std::int64_t> target_coverage;
  std::optional<std::int64_t> current_coverage;
};

// What get_next_action proposes: both empty when nothing is left. `stage` holds the prompt's
// current_stage as stored (null when none is recorded).
struct NextAction {
  std::optional<std::string> prompt;
  Json stage;
};

// The prompts scanned for one in progress, in order, and the main workflow whose first pending
// prompt comes next: the next action and the check command's summary both walk these.
inline constexpr std::array<std::string_view, 7> IN_PROGRESS_SCAN = {"specify",   "clarify", "plan",     "tasks",
                                                                     "checklist", "analyze", "implement"};
inline constexpr std::array<std::string_view, 4> MAIN_WORKFLOW = {"specify", "plan", "tasks", "implement"};

// The coverage gap of the "tests" prompt: target - current when that is above 0 and the target is
// above 0, else the integer 0. Booleans count as 0 and 1; integers stay integers (a difference
// beyond 64-bit signed is given unsigned), otherwise the result is a float. The current figure is
// read only when there is a target. Raises TypeError for a value that is not a number.
Json coverage_gap(const Json& target, const Json& current);

class FeatureStateManager {
 public:
  // Touches no file. `now` tells the time of the stamps and of the context's date.
  explicit FeatureStateManager(std::filesystem::path folder_path, clock::Clock now = clock::now);

  // Creates state_dir, stamps metadata.created when it holds no value (in the caller's record),
  // and saves a fresh state with that metadata over any existing one. Returns the new state.
  FeatureState initialize(FeatureMetadata& metadata) const;
  FeatureState initialize(FeatureMetadata&& metadata) const { return initialize(metadata); }

  // True when something exists at state_file.
  bool exists() const;

  // Raises NotFoundError "State file not found: <path>", InvalidValueError "File too large: ...",
  // TextDecodingError, JsonSyntaxError (an empty file too), MissingAttributeError, FileSystemError.
  FeatureState load() const;

  // Creates state_dir with its parents and replaces state_file atomically. Raises FileSystemError.
  void save(const FeatureState& state) const;

  static constexpr std::array<std::string_view, 10> VALID_PROMPTS = FeatureState::PROMPT_NAMES;

  // Checks the arguments before anything is read (InvalidValueError "Invalid prompt: '...'",
  // "iterations must be >= 0, got N", "target_coverage must be 0-100, got N",
  // "current_coverage must be 0-100, got N"), then records `stage` and `status` as given,
  // stamps started/completed once, applies `update` and saves. Returns the updated state.
  FeatureState update_prompt(std::string_view prompt, std::string_view stage, std::string_view status,
                             const PromptUpdate& update = {}) const;

  // The feature prompt context of `prompt` (`stage` is accepted and not read): an ordered map
  // of feature_dir, feature_name, feature_description, date, jira (when set), SONDEX_MODE, the
  // document paths of completed prompts, and the counters of "review" and "tests".
  // Raises the errors of load, and TypeError when a "tests" counter is not a number.
  Json get_prompt_context(std::string_view prompt, std::string_view stage) const;

  // Records `mode` unchecked; a mode other than "mcp", "cli", "none" reads back as "none".
  FeatureState update_sondex_mode(const constants::SondexModeText& mode) const;

  // The first prompt in progress, else the first pending prompt of the main workflow with the
  // first stage of its order (from the prompt catalogue, or `stage_order` when given), else
  // nothing. Raises the errors of load and passes on those of the stage order.
  NextAction get_next_action() const;
  NextAction get_next_action(const prompts::StageOrder& stage_order) const;

  std::filesystem::path folder;
  std::filesystem::path state_dir;
  std::filesystem::path state_file;
  clock::Clock now;

 private:
  // Locks state_dir, loads the record, applies `change` to it and saves it; returns the record
  // as saved. An error leaves the file as it was.
  template <typename Change>
  FeatureState update(Change change) const;
};

}  // namespace quorvel::core::state

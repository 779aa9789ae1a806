/*
 * Implements FeatureStateManager's file operations over the paths fixed in the constructor.
 * initialize and both update methods take the StateLock on state_dir before they touch the file.
 * update() is the shared load, change and save step. update_prompt validates its arguments before
 * taking the lock, so a bad call neither reads nor writes. Timestamps come from the injected
 * clock.
 */
#include "quorvel/core/state/feature_state_manager.hpp"

#include <algorithm>
#include <system_error>

#include "quorvel/base/clock.hpp"
#include "quorvel/base/errors.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/state/state_io.hpp"
#include "quorvel/core/state/state_lock.hpp"
#include "quorvel/core/utils/utils.hpp"

namespace quorvel::core::state {
namespace fs = std::filesystem;
namespace {

// update_prompt's inputs must pass three checks: the prompt must be one of VALID_PROMPTS,
// iterations must not be negative, and each coverage must lie within 0 to 100 inclusive. Fields
// left empty are not checked.
void check_update_arguments(std::string_view prompt, const PromptUpdate& update) {
  const auto& valid = FeatureStateManager::VALID_PROMPTS;
  if (std::find(valid.begin(), valid.end(), prompt) == valid.end()) {
    // The names are sorted only for the message, so it reads the same whatever the order of
    // VALID_PROMPTS.
    std::vector<std::string> names(valid.begin(), valid.end());
    std::sort(names.begin(), names.end());
    throw InvalidValueError("Invalid prompt: '" + std::string(prompt) + "'. Must be one of: " + py_repr(names));
  }
  if (update.iterations && *update.iterations < 0) {
    throw InvalidValueError("iterations must be >= 0, got " + std::to_string(*update.iterations));
  }
  const auto check_percent = [](const std::optional<std::int64_t>& value, const char* name) {
    if (value && (*value < 0 || *value > 100)) {
      throw InvalidValueError(std::string(name) + " must be 0-100, got " + std::to_string(*value));
    }
  };
  check_percent(update.target_coverage, "target_coverage");
  check_percent(update.current_coverage, "current_coverage");
}

}  // namespace

// state_dir and state_file are derived from folder. This relies on the members being declared
// folder, state_dir, state_file, in that order.
FeatureStateManager::FeatureStateManager(fs::path folder_path, clock::Clock now_fn)
    : folder(std::move(folder_path)),
      state_dir(folder / constants::FEATURE_STATE_DIR),
      state_file(state_dir / constants::STATE_FILE_NAME),
      now(std::move(now_fn)) {}

FeatureState FeatureStateManager::initialize(FeatureMetadata& metadata) const {
  utils::make_folders(state_dir);
  const StateLock lock(state_dir);
  // metadata is a reference, so the stamp also lands in the caller's record.
  if (metadata.created.is_null()) metadata.created = clock::iso_timestamp(now());
  FeatureState state;
  state.feature = metadata;
  // Nothing is loaded first: an existing file is overwritten, not merged.
  save(state);
  return state;
}

bool FeatureStateManager::exists() const {
  std::error_code ec;
  // The error_code form makes any failure of the query count as absent instead of raising.
  return fs::exists(state_file, ec);
}

FeatureState FeatureStateManager::load() const { return FeatureState::from_dict(load_state_json(state_file)); }

void FeatureStateManager::save(const FeatureState& state) const {
  save_state_json(state_dir, state_file, state.to_dict());
}

template <typename Change>
FeatureState FeatureStateManager::update(Change change) const {
  // The lock is held from load to save, so another update under the same lock cannot slip between
  // them and lose its change.
  const StateLock lock(state_dir);
  FeatureState state = load();
  change(state);
  save(state);
  return state;
}

FeatureState FeatureStateManager::update_prompt(std::string_view prompt, std::string_view stage,
                                                std::string_view status, const PromptUpdate& fields) const {
  check_update_arguments(prompt, fields);
  return update([&](FeatureState& state) {
    // Dereferencing is valid because check_update_arguments already required `prompt` to be in
    // VALID_PROMPTS, which equals PROMPT_NAMES.
    PromptState& record = *state.prompt(prompt);
    record.current_stage = std::string(stage);
    record.status = std::string(status);
    // started and completed are set only while they are null, so entering in_progress again keeps
    // the first timestamp. Other status texts stamp nothing.
    if (status == "in_progress" && record.started.is_null()) record.started = clock::iso_timestamp(now());
    if (status == "completed" && record.completed.is_null()) record.completed = clock::iso_timestamp(now());
    // Artifacts are replaced as a whole list, not appended to.
    if (fields.artifacts) record.artifacts = *fields.artifacts;
    if (fields.iterations) record.iterations = *fields.iterations;
    if (fields.target_coverage) record.target_coverage = *fields.target_coverage;
    if (fields.current_coverage) record.current_coverage = *fields.current_coverage;
  });
}

FeatureState FeatureStateManager::update_sondex_mode(const constants::SondexModeText& mode) const {
  // The mode is stored as given; reading it back through from_dict turns an unknown value into
  // "none".
  return update([&](FeatureState& state) { state.sondex_mode = mode; });
}

}  // namespace quorvel::core::state

// Where a feature stands, for an orchestrating agent that resumes its workflows: the summary of
// the feature state file and the list of the feature documents that exist. Read only.
#pragma once

#include <filesystem>
#include <optional>

#include "quorvel/base/json_fwd.hpp"

namespace quorvel::setup::preflight {

// The summary map of `feature_dir`'s state file, starting with has_state, current_workflow,
// current_stage, workflow_complete and stages_complete; then, as they apply, tasks_completed,
// tasks_total, next_task_id, review, tests, or state_error with state_recovery, or
// state_warning. A missing, unreadable or broken state file and a state of the wrong shape are
// reported inside the map. Raised: TextDecodingError for a state file or tasks.md that is not
// UTF-8, the state store's size-limit error, FileSystemError reading tasks.md, TypeError for a
// target coverage that is not a number, or a current one that is not while a target is set.
Json get_workflow_state(const std::filesystem::path& feature_dir);
// The same for a feature folder that the tool found itself: a state file whose real path lies
// outside `repo_root` is not read, and is reported as state_error with state_recovery.
Json get_workflow_state(const std::filesystem::path& feature_dir, const std::filesystem::path& repo_root);

// The records {file, description, path} of the feature documents present in `feature_dir`,
// in the fixed order spec.md, plan.md, tasks.md, research.md, data-model.md, quickstart.md.
Json get_available_docs(const std::filesystem::path& feature_dir);

}  // namespace quorvel::setup::preflight

// The guard factories: each call returns a new `Guard` whose check reads the execution context
// (a JSON object) when the guard is validated. The workflow tables call them while they are built.
// A check never fails because a key is missing; a value of the wrong kind makes it throw, which
// `Guard::validate` reports as "Guard check failed: " + the reason.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/workflow/definitions/definitions.hpp"

namespace quorvel::core::workflow::guards {

using definitions::Guard;
using definitions::GuardCheck;

// `feature`, stripped, is non-empty. A value that is not text throws TypeError.
Guard requires_feature();
// `jira`, stripped, is non-empty. A value that is not text throws TypeError.
Guard requires_jira();
// `scope` (missing: "A") is exactly "A" or "B".
Guard requires_scope();
// `folder_exists` is set, or `feature_dir` names an existing directory.
Guard requires_folder_exists();
// `state_exists` is set, or "<feature_dir>/.state/state.json" exists (any kind of entry).
Guard requires_state_exists();
// `implement_completed` is set, or the feature state file records implement.status "completed".
// An unreadable file or invalid JSON fails; non-UTF-8 text or a member that is not an object throws.
Guard requires_implement_completed();
// `iterations` (missing or unset: 0) is below Config().max_iterations() (10 when that fails),
// read afresh at every check. `workflow` only names the workflow in the message.
Guard requires_max_iterations_not_exceeded(std::string_view workflow);
// `analysis_dir` names an existing directory.
Guard requires_analysis_dir();
// `project_path` names an existing directory (relative to the current folder).
Guard requires_project_path();
// The context's value under `key` is set (truth test, not stripped). `message` replaces the
// default message when it is given and not empty.
Guard requires_context_key(std::string_view key, std::optional<std::string> message = std::nullopt);
// A guard of exactly the five given fields.
Guard custom_guard(std::string name, GuardCheck check, std::string error_type, std::string error_message,
                   std::string recovery_cmd);

}  // namespace quorvel::core::workflow::guards

// The check command: in one call, whether the tools the workflows need are installed, where the
// current feature's files are, and where its workflows stand. It prints the result as JSON,
// as KEY=value lines or as a styled tree with a verdict, and changes nothing on disk.
#pragma once

#include <iosfwd>
#include <utility>

#include "quorvel/base/json.hpp"

namespace quorvel::setup::preflight {

struct CheckOptions {
  bool output_json = false;    // print the result map as JSON (wins over paths_only)
  bool paths_only = false;     // print KEY=value lines
  bool require_tasks = false;  // fail when the feature folder has no tasks.md
  bool include_tasks = false;  // add tasks.md whole as TASKS_CONTENT
};

// Builds the result map (REPO_ROOT, CURRENT_BRANCH, HAS_GIT, constitution_established, then the
// feature paths, documents and workflow-state members, or `error` without a feature folder),
// prints it in the chosen form to standard output (styled when it is a terminal) and returns it with the success flag:
// false when some key names an error, or when tasks.md is required and missing. Catches nothing: errors of the
// repository, git, file-system and state-store lookups pass to the caller, and then nothing of this call has been
// printed.
std::pair<Json, bool> run_check(const CheckOptions& options = {});
// The same, printing on `out`, styled only when `color` is true.
std::pair<Json, bool> run_check(const CheckOptions& options, std::ostream& out, bool color);

}  // namespace quorvel::setup::preflight

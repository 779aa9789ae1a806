/*
 * Summarises a feature's state file as JSON and lists which of a fixed set of documents exist.
 * workflow_state starts from a default summary and returns it early when there is no state file,
 * when the file lies outside the repository, or when the raw file cannot be read or parsed,
 * recording each failure as state_error and state_recovery. Otherwise summarise loads the state
 * through FeatureStateManager and adds the current workflow, task counts, review and tests. A
 * missing prompt record stops it part-way and becomes state_warning.
 */
#include "quorvel/setup/preflight/status.hpp"

#include <cerrno>
#include <string>
#include <string_view>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/state/feature_state_manager.hpp"
#include "quorvel/core/state/inside_repository.hpp"
#include "quorvel/setup/preflight/discovery.hpp"

namespace quorvel::setup::preflight {
namespace fs = std::filesystem;
using core::state::FeatureState;
using core::state::FeatureStateManager;
using core::state::PromptState;
namespace {

struct Document {
  std::string_view file;
  std::string_view description;
};
constexpr Document DOCUMENTS[] = {
    {"spec.md", "Specification"},      {"plan.md", "Implementation Plan"}, {"tasks.md", "Task List"},
    {"research.md", "Research Notes"}, {"data-model.md", "Data Model"},    {"quickstart.md", "Quickstart Guide"},
};

// Turns a missing prompt record into MissingAttributeError, which workflow_state catches and
// reports as state_warning.
const PromptState& record(const FeatureState& state, std::string_view name) {
  const PromptState* found = state.prompt(name);
  if (found == nullptr)
    throw MissingAttributeError("'FeatureState' object has no attribute '" + std::string(name) + "'");
  return *found;
}

// Unset (null) iterations and coverages show as 0 in the summary; any other value passes through
// unchanged.
Json or_zero(const Json& value) { return value.is_null() ? Json(0) : value; }

// The counts of the task lines of tasks.md: "- [X]" done, "- [ ]" open, both only at a line start.
void add_task_progress(Json& summary, const std::string& text) {
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::string next_id;
  std::size_t start = 0;
  // Using <= also visits a last line without a newline; text ending in a newline yields one extra
  // empty line, which matches nothing. Lowercase "- [x]" counts for neither. The lines "- [X] a"
  // and "- [ ] [T12] b" give done 1, total 2, next_task_id "T12".
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    if (line.starts_with("- [X]")) {
      ++done, ++total;
    } else if (line.starts_with("- [ ]")) {
      ++total;
      // "- [ ] [T<digits>]" names the next task.
      if (next_id.empty() && line.starts_with("- [ ] [T")) {
        // Index 8 is just past "- [ ] [T"; only the first open task carrying such an id is kept.
        std::size_t k = 8;
        while (k < line.size() && line[k] >= '0' && line[k] <= '9') ++k;
        // At least one digit and a closing bracket are required; starting at 7 keeps the T, so "-
        // [ ] [T007] x" stops at k 11 and gives "T007".
        if (k > 8 && k < line.size() && line[k] == ']') next_id = std::string(line.substr(7, k - 7));
      }
    }
    start = end + 1;
  }
  summary["tasks_completed"] = done;
  summary["tasks_total"] = total;
  if (!next_id.empty()) summary["next_task_id"] = next_id;
}

// Steps that read the loaded state; a state of the wrong shape stops them part-way.
void summarise(Json& summary, const FeatureStateManager& manager, const fs::path& feature_dir) {
  const FeatureState state = manager.load();
  summary["has_state"] = true;

  // The first record in scan order whose status is in_progress becomes the current workflow.
  for (std::string_view name : core::state::IN_PROGRESS_SCAN) {
    const PromptState& prompt = record(state, name);
    if (prompt.status == "in_progress") {
      summary["current_workflow"] = name;
      summary["current_stage"] = prompt.current_stage;
      break;
    }
  }

  // Only with nothing in progress: the first pending workflow becomes current at its first stage,
  // and the completed ones before it go into stages_complete. A status that is neither pending nor
  // completed is passed over, which leaves current_workflow null and workflow_complete false.
  if (summary["current_workflow"].is_null()) {
    bool all_completed = true;
    for (std::string_view name : core::state::MAIN_WORKFLOW) {
      const PromptState& prompt = record(state, name);
      if (prompt.status != "completed") all_completed = false;
      if (prompt.status == "pending") {
        summary["current_workflow"] = name;
        summary["current_stage"] = "01-initialization";
        break;
      }
      if (prompt.status == "completed") summary["stages_complete"].push_back(name);
    }
    // When every main workflow is completed, the summary points at implement, so that its task
    // counts are still reported.
    if (all_completed) {
      summary["workflow_complete"] = true;
      summary["current_workflow"] = "implement";
    }
  }

  // Task counts are added both while implement is in progress and after the whole sequence is
  // done; a missing tasks.md adds nothing.
  if (summary["current_workflow"] == "implement") {
    const fs::path tasks_file = feature_dir / "tasks.md";
    if (_exists(tasks_file)) add_task_progress(summary, read_text_file(tasks_file));
  }

  const PromptState& review = record(state, "review");
  summary["review"] = {
      {"status", review.status}, {"current_stage", review.current_stage}, {"iterations", or_zero(review.iterations)}};

  const PromptState& tests = record(state, "tests");
  const Json target = or_zero(tests.target_coverage);
  const Json current = or_zero(tests.current_coverage);
  summary["tests"] = {{"status", tests.status},
                      {"current_stage", tests.current_stage},
                      {"iterations", or_zero(tests.iterations)},
                      {"target_coverage", target},
                      {"current_coverage", current},
                      {"gap", core::state::coverage_gap(target, current)}};
}

Json workflow_state(const fs::path& feature_dir, const std::optional<fs::path>& repo_root) {
  Json summary = {{"has_state", false},
                  {"current_workflow", nullptr},
                  {"current_stage", nullptr},
                  {"workflow_complete", false},
                  {"stages_complete", Json::array()}};

  const FeatureStateManager manager(feature_dir);
  // With no state file, the defaults, with has_state false, are the whole answer.
  if (!manager.exists()) return summary;
  // Only the overload given a repository root checks where the state file really lies.
  if (repo_root) {
    try {
      core::state::require_inside_repository(manager.state_file, *repo_root);
    } catch (const InvalidValueError& e) {
      summary["state_error"] = e.what();
      summary["state_recovery"] = "Remove the symlink, or name the folder with --feature-dir in the staged commands";
      return summary;
    }
  }

  // Reading the file raw first tells a corrupt or unreadable file apart from a state of the
  // wrong shape, and gives the user a recovery for each.
  const std::string path = path_text(manager.state_file);
  try {
    // The parsed value is thrown away: this pass only sorts out read and syntax failures before
    // summarise loads the file again.
    parse_json_strict(read_text_file(manager.state_file));
  } catch (const NotFoundError&) {
    return summary;  // removed since exists() answered
  } catch (const FileSystemError& e) {
    if (e.error_code() == EACCES || e.error_code() == EPERM) {
      summary["state_error"] = "Cannot read " + path + ": permission denied";
      summary["state_recovery"] = std::string("Check file permissions: ") + e.what();
    } else {
      summary["state_error"] = "Cannot read " + path + ": " + e.what();
      summary["state_recovery"] = "Check file system and try again";
    }
    return summary;
  } catch (const JsonSyntaxError& e) {
    summary["state_error"] = path + " is corrupted: " + e.what();
    summary["state_recovery"] =
        "Delete " + ansi_c_quoted(path).value_or(path) + " and restart workflow, or manually fix the JSON syntax";
    return summary;
  }

  // Only these two errors become state_warning. Members set before the throw, such as has_state,
  // stay in the summary, and any other error reaches the caller.
  try {
    summarise(summary, manager, feature_dir);
  } catch (const MissingAttributeError& e) {
    summary["state_warning"] = std::string("Could not fully parse state: ") + e.what();
  } catch (const MissingKeyError& e) {
    summary["state_warning"] = std::string("Could not fully parse state: ") + e.what();
  }
  return summary;
}

}  // namespace

Json get_workflow_state(const fs::path& feature_dir) { return workflow_state(feature_dir, std::nullopt); }

Json get_workflow_state(const fs::path& feature_dir, const fs::path& repo_root) {
  return workflow_state(feature_dir, repo_root);
}

Json get_available_docs(const fs::path& feature_dir) {
  Json docs = Json::array();
  for (const Document& doc : DOCUMENTS) {
    const fs::path path = feature_dir / doc.file;
    // _exists follows links and accepts any kind of entry, so a folder named spec.md is listed
    // too; errors other than absence raise.
    if (_exists(path))
      docs.push_back({{"file", doc.file}, {"description", doc.description}, {"path", path_text(path)}});
  }
  return docs;
}

}  // namespace quorvel::setup::preflight

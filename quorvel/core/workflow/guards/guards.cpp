/*
 * Builds the Guard records that stage tables attach, each pairing a check over the execution
 * context with the texts shown when it fails. Checks read context keys through small helpers:
 * flags that short-circuit a test, text that must be non-blank, and path text looked up on the
 * file system with error codes instead of exceptions. A context value of the wrong type throws
 * TypeError rather than failing quietly. Guard::validate turns that throw into a failed guard
 * whose message carries the error's text.
 */
#include "quorvel/core/workflow/guards/guards.hpp"

#include <cstdint>
#include <filesystem>
#include <utility>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/config/config.hpp"
#include "quorvel/core/constants/constants.hpp"

namespace quorvel::core::workflow::guards {
namespace fs = std::filesystem;

namespace {

// True only when the key is present and truthy() accepts its value. The check functions below use
// such flags as shortcuts that skip the file system.
bool flag_set(const Json& context, const std::string& key) {
  const Json* value = member(context, key);
  return value != nullptr && truthy(*value);
}

// The stripped text under `key` is non-empty; a missing key counts as the empty text.
bool text_present(const Json& context, const char* key) {
  // A wrong-typed value throws instead of returning false, so {"feature": 5} yields a "Guard check
  // failed" message naming the key and the value's type.
  const Json* value = member(context, key);
  if (value == nullptr) return false;
  if (!value->is_string()) {
    throw TypeError(std::string(key) + " must be text, got " + value->type_name());
  }
  return !is_blank(value->get_ref<const std::string&>());
}

// The path under `key`, or none when the value is missing or not set. A set value that is not
// text cannot be a path and throws.
std::optional<fs::path> path_value(const Json& context, const char* key) {
  const Json* value = member(context, key);
  // A value truthy() rejects means no path, so it fails the check instead of throwing.
  if (value == nullptr || !truthy(*value)) return std::nullopt;
  if (!value->is_string()) {
    throw TypeError(std::string(key) + " must be a path text, got " + value->type_name());
  }
  return fs::path(value->get_ref<const std::string&>());
}

// No entry can have a NUL byte in its name, and the system calls would cut the name short at it
// and test some other path, so such a path never exists.
bool entry_exists(const fs::path& path) {
  if (path.native().find('\0') != fs::path::string_type::npos) return false;
  std::error_code ec;
  // The error_code overload turns a permission or I/O error into false instead of an exception.
  return fs::exists(path, ec);
}

bool is_existing_dir(const fs::path& path) {
  std::error_code ec;
  // entry_exists runs first, so a path with a NUL is refused before is_directory sees it.
  // is_directory follows symlinks, so a link to a directory passes.
  return entry_exists(path) && fs::is_directory(path, ec);
}

bool dir_under_key(const Json& context, const char* key) {
  auto path = path_value(context, key);
  return path && is_existing_dir(*path);
}

fs::path state_file_of(const fs::path& feature_dir) {
  // The one state-file location, shared by check_state and check_implement_completed.
  return feature_dir / constants::FEATURE_STATE_DIR / constants::STATE_FILE_NAME;
}

bool check_folder(const Json& context) {
  // The flag wins outright: when folder_exists is set, feature_dir is never read, so a wrong-typed
  // feature_dir cannot throw.
  if (flag_set(context, "folder_exists")) return true;
  return dir_under_key(context, "feature_dir");
}

bool check_state(const Json& context) {
  if (flag_set(context, "state_exists")) return true;
  auto dir = path_value(context, "feature_dir");
  // Only existence is tested, so a directory or an unreadable file at the state path still passes;
  // the contents are read only by check_implement_completed.
  return dir && entry_exists(state_file_of(*dir));
}

bool check_implement_completed(const Json& context) {
  if (flag_set(context, "implement_completed")) return true;
  auto dir = path_value(context, "feature_dir");
  if (!dir) return false;
  const fs::path file = state_file_of(*dir);
  if (!entry_exists(file)) return false;
  // Read directly, not through the state store's lenient load; the bounded reader still refuses
  // a FIFO or a device in its place, which fails the check like any unreadable file.
  std::string text;
  try {
    text = read_file(file);
  } catch (const FileSystemError&) {
    return false;
  }
  require_utf8(text, quoted_path(file));
  Json data;
  try {
    // Malformed JSON fails the check quietly. A well-formed file of the wrong shape throws
    // MissingAttributeError below instead, which Guard::validate reports along with the file's
    // quoted path.
    data = parse_json_strict(text, path_text(file));
  } catch (const JsonSyntaxError&) {
    return false;
  }
  if (!data.is_object()) {
    throw MissingAttributeError("state file " + quoted_path(file) + " holds " + data.type_name() + ", not an object");
  }
  auto implement = data.find("implement");
  if (implement == data.end()) return false;
  if (!implement->is_object()) {
    throw MissingAttributeError("'implement' in state file " + quoted_path(file) + " is " + implement->type_name() +
                                ", not an object");
  }
  auto status = implement->find("status");
  // Only the exact text "completed" passes. A missing status, another text or a non-text value
  // fails.
  return status != implement->end() && status->is_string() && *status == "completed";
}

int configured_max_iterations() {
  try {
    // A fresh Config is built on each check. Any error while building or reading it falls back to
    // DEFAULT_MAX_ITERATIONS, so a broken config never makes this check throw.
    return config::Config().max_iterations();
  } catch (...) {
    return config::DEFAULT_MAX_ITERATIONS;
  }
}

bool check_max_iterations(const Json& context) {
  const Json* count = member(context, "iterations");
  const int limit = configured_max_iterations();
  // A missing count, or one truthy() rejects, counts as zero iterations: with a limit of 10 it
  // passes, and only a limit of 0 or less fails it.
  if (count == nullptr || !truthy(*count)) return 0 < limit;
  switch (count->type()) {
    case Json::value_t::boolean:
      // Only a true boolean gets this far, and it counts as one iteration.
      return 1 < limit;
    case Json::value_t::number_integer:
      // The count must be strictly below the limit: with limit 10, 9 passes and 10 fails.
      return count->get<std::int64_t>() < limit;
    case Json::value_t::number_unsigned:
      // Testing limit > 0 first keeps a zero or negative limit from being cast to a huge unsigned
      // value; such a limit fails every unsigned count.
      return limit > 0 && count->get<std::uint64_t>() < static_cast<std::uint64_t>(limit);
    case Json::value_t::number_float:
      // Fractions compare as they are, so 9.5 passes a limit of 10.
      return count->get<double>() < limit;
    default:
      // Text, arrays, objects and null throw. Guard::validate turns the throw into a failure
      // message.
      throw TypeError(std::string("iterations must be a number, got ") + count->type_name());
  }
}

bool check_analysis_dir(const Json& context) { return dir_under_key(context, "analysis_dir"); }

bool check_project_path(const Json& context) { return dir_under_key(context, "project_path"); }

// Maps a context key to its flag spelling: "analysis_dir" becomes "analysis-dir".
std::string hyphenated(std::string_view key) {
  std::string out(key);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

}  // namespace

Guard requires_feature() {
  return {
      .name = "requires_feature",
      .check = [](const Json& context) { return text_present(context, "feature"); },
      .error_type = "Missing --feature",
      .error_message =
          "This stage requires --feature parameter. The feature description should have been collected in the "
          "previous stage.",
      .recovery_cmd = "vuzadureda specify --feature='your feature description'",
  };
}

Guard requires_jira() {
  return {
      .name = "requires_jira",
      .check = [](const Json& context) { return text_present(context, "jira"); },
      .error_type = "Missing --jira",
      .error_message = "This stage requires --jira parameter.",
      .recovery_cmd = "vuzadureda specify --jira='PROJ-123'",
  };
}

Guard requires_scope() {
  return {
      .name = "requires_scope",
      .check =
          [](const Json& context) {
            const Json* scope = member(context, "scope");
            if (scope == nullptr) return true;
            // A missing scope passes, and routing then takes "A". A present scope must be exactly
            // the text "A" or "B": "a", "C" and the number 1 all fail.
            return scope->is_string() && (*scope == "A" || *scope == "B");
          },
      .error_type = "Invalid scope",
      .error_message = "Scope must be 'A' (full application) or 'B' (cross-cutting concern).",
      .recovery_cmd = "vuzadureda analyze-project --scope=A",
  };
}

Guard requires_folder_exists() {
  return {
      .name = "requires_folder_exists",
      .check = check_folder,
      .error_type = "Feature folder not found",
      .error_message = "Feature folder must exist before this stage can run.",
      .recovery_cmd = "vuzadureda create-feature 'feature description'",
  };
}

Guard requires_state_exists() {
  return {
      .name = "requires_state_exists",
      .check = check_state,
      .error_type = "State not initialized",
      .error_message = "State file not found. The feature workflow has not been initialized.",
      .recovery_cmd = "vuzadureda create-feature 'feature description'",
  };
}

Guard requires_implement_completed() {
  return {
      .name = "requires_implement_completed",
      .check = check_implement_completed,
      .error_type = "Implementation not completed",
      .error_message =
          "The implement workflow must be completed before running this workflow. This workflow operates on "
          "implemented code changes.",
      .recovery_cmd = "vuzadureda implement",
  };
}

Guard requires_max_iterations_not_exceeded(std::string_view workflow) {
  // Only the message names the workflow. The check is the same for every workflow and reads the
  // limit from config at check time.
  return {
      .name = "requires_max_iterations_not_exceeded",
      .check = check_max_iterations,
      .error_type = "Maximum iterations exceeded",
      .error_message = "The " + std::string(workflow) +
                       " workflow has reached its maximum iteration limit. This prevents infinite loops. Increase "
                       "workflows.max_iterations in config.json if needed, or investigate why the workflow is not "
                       "completing.",
      .recovery_cmd = "Check memory/config.json for workflows.max_iterations setting",
  };
}

Guard requires_analysis_dir() {
  return {
      .name = "requires_analysis_dir",
      .check = check_analysis_dir,
      .error_type = "Analysis directory not found",
      .error_message = "No analysis directory found. Start a new analysis or specify --analysis-dir.",
      .recovery_cmd = "vuzadureda analyze-project --path=/project/path",
  };
}

Guard requires_project_path() {
  return {
      .name = "requires_project_path",
      .check = check_project_path,
      .error_type = "Project path not found",
      .error_message = "The specified project path does not exist or is not a directory.",
      .recovery_cmd = "vuzadureda analyze-project --path=/valid/project/path",
  };
}

// name is captured by value, so the check does not depend on the caller's storage for key. An
// empty message counts as none and gets the default text. Key "feature_dir" gives recovery text
// "Provide --feature-dir parameter".
Guard requires_context_key(std::string_view key, std::optional<std::string> message) {
  std::string name(key);
  return {
      .name = "requires_" + name,
      .check = [name](const Json& context) { return flag_set(context, name); },
      .error_type = "Missing " + name,
      .error_message = (message && !message->empty()) ? std::move(*message)
                                                      : "This stage requires '" + name + "' to be set in context.",
      .recovery_cmd = "Provide --" + hyphenated(key) + " parameter",
  };
}

// Moves the caller's parts into the record without validating them. An empty check would throw
// std::bad_function_call when run, and Guard::validate reports that as a failure.
Guard custom_guard(std::string name, GuardCheck check, std::string error_type, std::string error_message,
                   std::string recovery_cmd) {
  return {
      .name = std::move(name),
      .check = std::move(check),
      .error_type = std::move(error_type),
      .error_message = std::move(error_message),
      .recovery_cmd = std::move(recovery_cmd),
  };
}

}  // namespace quorvel::core::workflow::guards

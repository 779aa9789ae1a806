// The package utilities that the state store, the runner and the check command lean on:
// atomic file replacement, lenient JSON text conversion and the repository-root lookup.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/base/json_fwd.hpp"

namespace quorvel::core::utils {

// Whether atomic_write also syncs the folder after the rename. Skipping it keeps the file whole
// either way (old or new content after a crash) but may lose the new name: fine for files a
// rerun rebuilds, and it saves a second sync per write.
enum class FolderSync { sync, skip };

// Replaces `path` with `content` in one step: a unique temporary file in the same folder is
// written whole, flushed to disk and renamed over the target; the folder entry is synced too
// unless `folder_sync` says skip. The new file keeps the permission bits of the regular file it
// replaces (a symbolic link at `path` is replaced, not followed); a new file gets 0644 less the
// umask. On any failure the temporary file is removed and the previous file stays whole. A
// process killed mid-write leaves its temporary file behind: a later successful write of the
// same target removes those leftovers once they are older than LEFTOVER_AGE (a younger one may
// belong to a write still in progress). Raises FileSystemError (the folder must exist).
inline constexpr std::chrono::seconds LEFTOVER_AGE{60};
void atomic_write(const std::filesystem::path& path, std::string_view content,
                  FolderSync folder_sync = FolderSync::sync);

// The JSON text of `value` with `indent` spaces per level, non-ASCII escaped.
std::string safe_json_dumps(const Json& value, int indent = 2);

// The value that `text` holds, or `default_value` when it is not valid JSON (as parse_json_strict
// judges it: numbers beyond a double and nesting deeper than MAX_JSON_DEPTH are not).
Json safe_json_loads(std::string_view text, const Json& default_value);

// Creates `folder` with its parents when it is missing. Raises FileSystemError naming it.
void make_folders(const std::filesystem::path& folder);

// The first folder, walking up from `start` (made absolute), that holds an entry ".git", whoever
// owns it; none when no folder up to the file-system root does.
std::optional<std::filesystem::path> nearest_git_folder(const std::filesystem::path& start);

// The nearest_git_folder of `start`, or `start` itself when there is none. A folder that another user owns, or its
// ".git", or the git folder that a ".git" file names, counts only when git accepts that repository (safe.directory),
// and so does one whose ".git" file cannot be read; else the walk ends there, with `start`. git is asked without the
// caller's GIT_DIR, GIT_WORK_TREE and GIT_COMMON_DIR, so that it answers for that folder.
std::filesystem::path get_repo_root_or_parent(const std::filesystem::path& start);

// get_repo_root_or_parent of the current folder.
std::filesystem::path find_repo_root();

}  // namespace quorvel::core::utils

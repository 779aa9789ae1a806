// The check that keeps a state file the tool found by itself inside the repository. git stores
// symlinks, so a cloned repository can hold a feature's ".state" folder, a wiki folder or a state
// file that points anywhere; loading would read from there and saving would replace a file there.
// A folder that the user names explicitly (--feature-dir, --wiki-dir) is not checked.
#pragma once

#include <filesystem>

namespace quorvel::core::state {

// Raises InvalidValueError naming `state_file`, its real path and `repo_root` when the real path
// of `state_file` (every symlink resolved, as far as the path exists) lies outside the real path
// of `repo_root`. Returns when it lies inside, whether or not the file exists yet.
void require_inside_repository(const std::filesystem::path& state_file, const std::filesystem::path& repo_root);

}  // namespace quorvel::core::state

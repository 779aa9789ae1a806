// The check that keeps a state file the tool found by itself, or a feature folder it is about to
// make, inside the repository. git stores symlinks, so a cloned repository can hold "specs", a
// feature's ".state" folder, a wiki folder or a state file that points anywhere; loading would
// read from there and saving would replace a file there.
// A folder that the user names explicitly (--feature-dir, --wiki-dir) is not checked.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorvel::core::state {

// Raises InvalidValueError "<what> <path> resolves to <real path>, outside the repository <root>;
// ..." when the real path of `path` (every symlink resolved, as far as the path exists) lies
// outside the real path of `repo_root`. Returns when it lies inside, whether or not it exists yet.
void require_inside_repository(const std::filesystem::path& path, const std::filesystem::path& repo_root,
                               std::string_view what = "State file");

}  // namespace quorvel::core::state

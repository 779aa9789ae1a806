// Which feature folder under the repository's `specs` belongs to the work in hand, which git
// branch is current, and whether a program is installed. The feature folder is derived afresh
// on every call from the branch name and the folders present; nothing records it.
// Used by the check command and by the staged-command runner.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::setup::preflight {

// The feature folder for the current branch, as `repo_root`/specs/<entry>, or nullopt.
// 1. An entry of specs named like the branch's last "/" segment (a file counts too).
// 2. Only on a feature-like branch ("feature/", "feat/", "specs/", or a last segment that starts
//    with three digits and a hyphen): the folder with the highest number NNN- above 000 (the first
//    listed wins a tie), else the folder whose .state/state.json was written last (the greater
//    name wins a tie; hidden folders never).
// An empty branch gives nullopt. File-system errors while listing specs or reading a state
// file's time raise FileSystemError, as do the errors get_current_branch lets through.
std::optional<std::filesystem::path> find_feature_dir(const std::filesystem::path& repo_root);
// The same for a `branch` that the caller has already asked git for, so that one call of a
// command starts git once.
std::optional<std::filesystem::path> find_feature_dir(const std::filesystem::path& repo_root, std::string_view branch);

// The current branch from `git rev-parse --abbrev-ref HEAD` in the current folder (30 s limit),
// stripped. When that fails, the branch that HEAD names (`git symbolic-ref --short -q HEAD`), so
// that a repository without a commit still tells its branch. "" when git is missing, both exit
// non-zero (detached or no repository) or git times out. Any other failure to start git raises
// FileSystemError.
std::string get_current_branch();

// True when `tool` is found on the search path; for "claude" also when ~/.claude/local/claude exists.
bool check_tool(std::string_view tool);

// True when something exists at `path` (following links); a missing entry or a file where a
// folder is expected gives false, any other error raises FileSystemError.
bool _exists(const std::filesystem::path& path);

}  // namespace quorvel::setup::preflight

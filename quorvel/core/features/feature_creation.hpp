// The create-feature workflow behind `vuzadureda create-feature`: a numbered feature folder
// under the repository's "specs" (where feature discovery looks), its initialised feature state,
// and, inside a git repository, a branch of the same name checked out. Everything is checked
// before anything changes.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/base/clock.hpp"

namespace quorvel::core::features {

// The short name of a description: its first four words of ASCII letters and digits, lower
// case, joined by hyphens ("Add login page" -> "add-login-page"); "feature" when it has none.
std::string short_name_of(std::string_view description);

// One above the highest number NNN of the folders "NNN-..." (three digits or more) in
// `specs_dir`; 1 when there are none or the folder is missing. Raises FileSystemError when
// `specs_dir` cannot be listed.
int next_feature_number(const std::filesystem::path& specs_dir);

struct CreatedFeature {
  std::string name;              // "001-add-login": the folder's name and the branch
  std::filesystem::path folder;  // repo_root/specs/<name>
  bool branch_created = false;   // false outside a git repository
  // Set when `git checkout -b` failed after switching to the branch (a post-checkout hook
  // failed): git's message, stripped ("timed out: ..." when git ran out of time).
  std::optional<std::string> checkout_error;
};

// Whether `folder_name` is the name create_feature gives a feature of `description`, whatever
// its number: "007-add-login" (or "add-login") for "Add login".
bool is_named_for(std::string_view folder_name, std::string_view description);

// Creates repo_root/specs/NNN-short-name with its feature state (FeatureStateManager::initialize,
// with `jira` when given), and, when repo_root holds ".git", creates and checks out the branch
// NNN-short-name. Raises InvalidValueError for a blank description, when the folder or the
// branch exists, or when the folder would lie outside the repository (a "specs" symlink leading
// out of it), before anything is changed; Error when git fails (a folder made here is then
// removed again, and so is the branch when git made it without switching to it); FileSystemError
// for the file system. A failed `git checkout -b` that has switched to the branch is no error:
// the feature is made and `checkout_error` holds git's message.
// `now` stamps the feature's creation.
CreatedFeature create_feature(std::string_view description, const std::optional<std::string>& jira,
                              const std::filesystem::path& repo_root, const clock::Clock& now = clock::now);

// Tells the user on `out` what create_feature made: the folder (relative to the current folder)
// and the branch, or that there was no git repository for one; and on `err` a warning with git's
// message when the checkout reported an error after switching to the branch.
void print_created(std::ostream& out, std::ostream& err, const CreatedFeature& made);

}  // namespace quorvel::core::features

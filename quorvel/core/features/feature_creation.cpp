#include "quorvel/core/features/feature_creation.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <system_error>
#include <vector>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/process.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/constants/constants.hpp"
#include "quorvel/core/state/feature_state_manager.hpp"
#include "quorvel/core/state/inside_repository.hpp"
#include "quorvel/core/utils/utils.hpp"

namespace quorvel::core::features {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t MAX_WORDS = 4;
constexpr auto GIT_TIMEOUT = std::chrono::seconds(30);

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

process::Result git(const std::vector<std::string>& args, const fs::path& repo_root) {
  std::vector<std::string> argv{"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  return process::run(argv, {.cwd = repo_root, .timeout = GIT_TIMEOUT});
}

[[noreturn]] void git_failed(const std::vector<std::string>& args, const process::Result& r) {
  std::string message = "git " + join(args, " ") + (r.timed_out ? " timed out" : " failed");
  const std::string err = strip(r.err);
  if (!err.empty()) message += ": " + err;
  throw Error(message);
}

bool head_is_on(const std::string& name, const fs::path& repo_root) {
  const process::Result head = git({"symbolic-ref", "--quiet", "HEAD"}, repo_root);
  return head.exit_code == 0 && !head.timed_out && strip(head.out) == "refs/heads/" + name;
}

// A branch with a commit, or the unborn branch of a repository without commits, which has no
// ref yet but is taken all the same.
bool branch_exists(const std::string& name, const fs::path& repo_root) {
  const std::vector<std::string> args{"rev-parse", "--verify", "--quiet", "refs/heads/" + name};
  const process::Result r = git(args, repo_root);
  if (r.exit_code == 0) return true;
  if (r.exit_code != 1 || r.timed_out) git_failed(args, r);
  return head_is_on(name, repo_root);
}

// `checkout -b` makes the branch before it moves HEAD, so one that failed in between (another
// git's HEAD.lock held) leaves the branch behind, and a retry would find the name taken. The
// branch was missing when the command began and is made at HEAD's commit: deleting it only while
// it still points there spares one that someone else made elsewhere meanwhile. An unborn HEAD
// made no ref. Best effort: git's own error is what the user needs to see.
void delete_made_branch(const std::string& name, const fs::path& repo_root) {
  const process::Result head = git({"rev-parse", "--verify", "--quiet", "HEAD"}, repo_root);
  if (head.exit_code != 0 || head.timed_out) return;
  git({"update-ref", "-d", "refs/heads/" + name, strip(head.out)}, repo_root);
}

// Folders of create-feature runs that were killed before renaming theirs into place. Hidden,
// so that no feature lookup takes one; removed once old enough not to belong to a running one.
constexpr std::string_view STAGING_PREFIX = ".creating-";

bool all_of(std::string_view text, bool (*pred)(char)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), pred);
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || is_digit(c); }

// ".creating-<number>-<short name>-<pid>", as create_feature names its staging folder; a user's
// ".creating-notes" is not one of them.
bool is_staging_name(std::string_view name) {
  if (!name.starts_with(STAGING_PREFIX)) return false;
  name.remove_prefix(STAGING_PREFIX.size());
  const std::size_t first = name.find('-');
  const std::size_t last = name.rfind('-');
  if (first == std::string_view::npos || last == first) return false;
  const std::string_view number = name.substr(0, first);
  if (number.size() < 3 || !all_of(number, is_digit) || !all_of(name.substr(last + 1), is_digit)) return false;
  const std::string_view short_name = name.substr(first + 1, last - first - 1);
  std::size_t start = 0;
  for (std::size_t hyphen; (hyphen = short_name.find('-', start)) != std::string_view::npos; start = hyphen + 1) {
    if (!all_of(short_name.substr(start, hyphen - start), is_name_char)) return false;
  }
  return all_of(short_name.substr(start), is_name_char);
}

void remove_old_staging(const fs::path& specs) {
  const auto cutoff = fs::file_time_type::clock::now() - utils::LEFTOVER_AGE;
  std::error_code ec;
  for (fs::directory_iterator it(specs, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!is_staging_name(it->path().filename().string()) || it->is_symlink(entry_ec)) continue;
    const auto written = fs::last_write_time(it->path(), entry_ec);
    if (!entry_ec && written < cutoff) fs::remove_all(it->path(), entry_ec);
  }
}

// Renames the made folder into place, never over an existing entry (a concurrent run may have
// taken the name since it was checked).
void place_folder(const fs::path& staging, const fs::path& folder) {
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) == 0) return;
  int err = errno;
  // A file system without the flag: test, then rename (a narrow race remains there).
  if (err == EINVAL) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec)) && ::rename(staging.c_str(), folder.c_str()) == 0) return;
    err = fs::exists(fs::symlink_status(folder, ec)) ? EEXIST : errno;
  }
  if (err == EEXIST || err == ENOTEMPTY) throw InvalidValueError("Feature folder already exists: " + path_text(folder));
  throw_path_error(err, folder);
}

}  // namespace

std::string short_name_of(std::string_view description) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i <= description.size() && words.size() < MAX_WORDS; ++i) {
    if (i < description.size() && is_ascii_alnum(description[i])) {
      word += description[i];
    } else if (!word.empty()) {
      words.push_back(ascii_lower(word));
      word.clear();
    }
  }
  return words.empty() ? "feature" : join(words, "-");
}

bool is_named_for(std::string_view folder_name, std::string_view description) {
  const std::size_t digits = std::min(folder_name.find_first_not_of("0123456789"), folder_name.size());
  if (digits > 0 && digits < folder_name.size() && folder_name[digits] == '-') folder_name.remove_prefix(digits + 1);
  return folder_name == short_name_of(description);
}

int next_feature_number(const fs::path& specs_dir) {
  std::error_code ec;
  if (!fs::exists(specs_dir, ec)) return 1;
  int highest = 0;
  fs::directory_iterator it(specs_dir, ec);
  if (ec) throw_path_error(ec.value(), specs_dir);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    // 3 to 6 digits and a hyphen; the branch lookup (preflight/discovery.cpp) reads exactly 3 and
    // the check (preflight/check.cpp) the text before the first hyphen: each command's own rule.
    if (digits < 3 || digits > 6 || digits >= name.size() || name[digits] != '-') continue;
    std::error_code dir_ec;
    if (!fs::is_directory(it->path(), dir_ec)) continue;
    highest = std::max(highest, std::stoi(name.substr(0, digits)));
  }
  if (ec) throw_path_error(ec.value(), specs_dir);
  return highest + 1;
}

CreatedFeature create_feature(std::string_view description, const std::optional<std::string>& jira,
                              const fs::path& repo_root, const clock::Clock& now) {
  // The state file escapes every character it stores; bytes that are not UTF-8 would be
  // replaced there, so they are refused here instead.
  require_utf8(description, "the feature description");
  if (jira) require_utf8(*jira, "the --jira value");
  const std::string text = strip(description);
  if (text.empty()) {
    throw InvalidValueError(
        "The feature description is empty: describe the feature in a few words, e.g. "
        "vuzadureda create-feature 'Add login'");
  }
  const fs::path specs = repo_root / constants::SPECS_DIR;
  char number[16];
  std::snprintf(number, sizeof number, "%03d", next_feature_number(specs));
  CreatedFeature made;
  made.name = std::string(number) + "-" + short_name_of(text);
  made.folder = specs / made.name;

  // A cloned repository may commit "specs" as a symlink that leads out of it: refused before
  // anything is made, as every later command would refuse the folder's state file there.
  state::require_inside_repository(made.folder, repo_root, "Feature folder");
  std::error_code ec;
  if (fs::exists(fs::symlink_status(made.folder, ec))) {
    throw InvalidValueError("Feature folder already exists: " + path_text(made.folder));
  }
  const bool in_git = fs::exists(fs::symlink_status(repo_root / ".git", ec));
  if (in_git && branch_exists(made.name, repo_root)) {
    throw InvalidValueError("Branch already exists: " + made.name + " (check it out with: git checkout " +
                            shell_word(made.name) + ")");
  }

  const bool specs_existed = fs::exists(specs, ec);
  utils::make_folders(specs);
  remove_old_staging(specs);

  // The folder is made under a hidden name and renamed into place with its state file, so a
  // command killed meanwhile leaves no feature folder without a state for later commands to
  // trip over; the branch comes last, when the folder is whole.
  const fs::path staging = specs / (std::string(STAGING_PREFIX) + made.name + "-" + std::to_string(::getpid()));
  bool placed = false;
  const auto undo = [&] {
    std::error_code ignored;
    fs::remove_all(placed ? made.folder : staging, ignored);
    if (!specs_existed) fs::remove(specs, ignored);  // only when empty
  };
  try {
    fs::remove_all(staging, ec);
    state::FeatureStateManager manager(staging, now);
    manager.initialize(state::FeatureMetadata(short_name_of(text), text, jira ? Json(*jira) : Json()));
    place_folder(staging, made.folder);
    placed = true;
    if (in_git) {
      const std::vector<std::string> args{"checkout", "-b", made.name};
      const process::Result r = git(args, repo_root);
      if (r.exit_code != 0 || r.timed_out) {
        // Moving HEAD is the checkout's last step; only the post-checkout hook runs after it,
        // and its failure cannot undo the checkout. With HEAD on the branch, only the hook failed
        // (a repository set up for a tool that is missing) and the feature is made.
        if (!head_is_on(made.name, repo_root)) {
          delete_made_branch(made.name, repo_root);
          git_failed(args, r);
        }
        const std::string err = strip(r.err);
        made.checkout_error = r.timed_out ? "timed out" + (err.empty() ? "" : ": " + err) : err;
      }
      made.branch_created = true;
    }
  } catch (...) {
    undo();
    throw;
  }
  return made;
}

void print_created(std::ostream& out, std::ostream& err, const CreatedFeature& made) {
  out << "Created feature folder: "
      << escape_terminal_line(path_text(made.folder.lexically_relative(fs::current_path()))) << "\n";
  if (made.branch_created) {
    out << "Created and checked out branch: " << made.name << "\n";
  } else {
    out << "Not in a git repository: no branch created\n";
  }
  if (made.checkout_error) {
    out.flush();
    err << "Warning: git checkout -b " << made.name << " reported an error after switching to the branch"
        << (made.checkout_error->empty() ? "" : ": " + escape_terminal_line(*made.checkout_error)) << "\n";
    err.flush();
  }
}

}  // namespace quorvel::core::features

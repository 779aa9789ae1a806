#include "quorvel/setup/preflight/discovery.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/process.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/constants/constants.hpp"
#include "quorvel/core/state/folders.hpp"

namespace quorvel::setup::preflight {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view FEATURE_BRANCH_PREFIXES[] = {"feature/", "feat/", "specs/"};
constexpr auto GIT_TIMEOUT = std::chrono::seconds(30);

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "^\d{3}-": three digits and a hyphen at the start. Not the same reading as create-feature's
// next number (3 to 6 digits, features/feature_creation.cpp) or the check's feature_number (the
// text before the first hyphen, check.cpp): each is the rule of its own command.
bool has_feature_number(std::string_view name) {
  return name.size() >= 4 && is_digit(name[0]) && is_digit(name[1]) && is_digit(name[2]) && name[3] == '-';
}

int feature_number(std::string_view name) { return (name[0] - '0') * 100 + (name[1] - '0') * 10 + (name[2] - '0'); }

std::string_view last_segment(std::string_view branch) {
  const std::size_t slash = branch.rfind('/');
  return slash == std::string_view::npos ? branch : branch.substr(slash + 1);
}

bool is_feature_branch(std::string_view branch) {
  for (std::string_view prefix : FEATURE_BRANCH_PREFIXES) {
    if (branch.starts_with(prefix)) return true;
  }
  return has_feature_number(last_segment(branch));
}

// A folder, or a link to one; any error counts as "not a folder".
bool is_folder(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names of the entries of `folder`, in the order the listing yields them.
std::vector<std::string> list_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path().filename().string());
  if (ec) throw_path_error(ec.value(), folder);
  return names;
}

std::optional<fs::path> highest_numbered(const fs::path& specs) {
  int best = 0;
  std::optional<fs::path> candidate;
  for (const std::string& name : list_names(specs)) {
    if (!has_feature_number(name) || !is_folder(specs / name)) continue;
    const int number = feature_number(name);
    if (number > best) {
      best = number;
      candidate = specs / name;
    }
  }
  return candidate;
}

// The folder whose state file was written last, by the state store's own rule; none when no
// folder has one.
std::optional<fs::path> latest_state_file(const fs::path& specs) {
  try {
    return core::state::find_latest_feature_folder(specs);
  } catch (const NotFoundError&) {
    return std::nullopt;
  }
}

fs::path home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return {};
}

}  // namespace

bool _exists(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG) return false;
  throw_path_error(errno, path);
}

std::optional<fs::path> find_feature_dir(const fs::path& repo_root) {
  return find_feature_dir(repo_root, get_current_branch());
}

std::optional<fs::path> find_feature_dir(const fs::path& repo_root, std::string_view branch) {
  const fs::path specs = repo_root / core::constants::SPECS_DIR;

  if (!branch.empty()) {
    const std::string_view name = last_segment(branch);
    if (_exists(specs) && _exists(specs / name)) return specs / name;
  }
  if (branch.empty() || !is_feature_branch(branch)) return std::nullopt;
  if (!_exists(specs)) return std::nullopt;
  if (auto numbered = highest_numbered(specs)) return numbered;
  return latest_state_file(specs);
}

std::string get_current_branch() {
  process::Result result;
  try {
    result = process::run({"git", "rev-parse", "--abbrev-ref", "HEAD"},
                          {.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(GIT_TIMEOUT)});
  } catch (const NotFoundError&) {
    return "";
  }
  if (result.timed_out) return "";
  if (result.exit_code == 0) return strip(result.out);
  // A repository without a commit has a branch but no HEAD commit, so rev-parse fails there;
  // without this the first feature of a fresh repository could never be found again.
  result = process::run({"git", "symbolic-ref", "--short", "-q", "HEAD"},
                        {.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(GIT_TIMEOUT)});
  if (result.timed_out || result.exit_code != 0) return "";
  return strip(result.out);
}

bool check_tool(std::string_view tool) {
  if (tool == "claude") {
    struct stat st {};
    const fs::path local = home_folder() / ".claude" / "local" / "claude";
    if (!home_folder().empty() && ::stat(local.c_str(), &st) == 0) return true;
  }
  return process::find_executable(tool).has_value();
}

}  // namespace quorvel::setup::preflight

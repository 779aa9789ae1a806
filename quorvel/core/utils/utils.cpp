#include "quorvel/core/utils/utils.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/process.hpp"
#include "quorvel/base/text.hpp"

namespace quorvel::core::utils {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t SUFFIX_LENGTH = 10;
constexpr auto GIT_TIMEOUT = std::chrono::seconds(30);

std::string random_suffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()) << 32};
  static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out(SUFFIX_LENGTH, 'x');
  for (char& c : out) c = ALPHABET[rng() % (sizeof ALPHABET - 1)];
  return out;
}

// ".<name>.<10 letters or digits>.tmp", as atomic_write names its temporary files.
bool is_temp_of(const std::string& entry, const std::string& target) {
  const std::string prefix = "." + target + ".";
  if (entry.size() != prefix.size() + SUFFIX_LENGTH + 4) return false;
  if (entry.compare(0, prefix.size(), prefix) != 0 || entry.compare(entry.size() - 4, 4, ".tmp") != 0) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + SUFFIX_LENGTH; ++i) {
    const char c = entry[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Best effort: a leftover that cannot be removed is left for the next write.
void remove_old_leftovers(const fs::path& folder, const fs::path& target) {
  const std::string name = target.filename().string();
  const auto cutoff = fs::file_time_type::clock::now() - LEFTOVER_AGE;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_temp_of(it->path().filename().string(), name)) continue;
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) continue;
    const auto written = fs::last_write_time(it->path(), entry_ec);
    if (!entry_ec && written < cutoff) fs::remove(it->path(), entry_ec);
  }
}

// `start` made absolute, without "." parts or a trailing separator.
fs::path walk_start(const fs::path& start) {
  std::error_code ec;
  fs::path here = fs::absolute(start, ec);
  if (ec) here = start;
  here = here.lexically_normal();
  if (!here.has_filename() && here.has_parent_path() && here != here.root_path()) here = here.parent_path();
  return here;
}

// The git folder that a ".git" file names: its one line is "gitdir: <path>", the path taken from
// the folder that holds the file unless it is absolute, and git drops the line ends after it.
// None when the file cannot be read or holds no such line. A path is bytes, not text, so the file
// is read without the UTF-8 check of read_text_file.
std::optional<fs::path> linked_git_folder(const fs::path& git_file) {
  constexpr std::string_view PREFIX = "gitdir: ";
  constexpr std::uintmax_t MAX_GIT_FILE_BYTES = 64 * 1024;
  std::string line;
  try {
    line = read_file(git_file, MAX_GIT_FILE_BYTES);
  } catch (const Error&) {
    return std::nullopt;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.starts_with(PREFIX) || line.size() == PREFIX.size()) return std::nullopt;
  const fs::path named(line.substr(PREFIX.size()));
  return named.is_absolute() ? named : git_file.parent_path() / named;
}

// Anyone may make a ".git" in a folder that anyone can write (/tmp, a shared folder), and the
// prompts, the constitution and the scanned project would then come from there. git refuses such
// a repository unless its safe.directory setting (or its rule for root run through sudo) accepts
// it, and so does the tool: git is asked only when an owner differs (the folder, its ".git", or
// the git folder a ".git" file names) or a ".git" file cannot be read, so the usual repository
// of one's own costs no process.
bool is_trusted_repository(const fs::path& folder) {
  const uid_t me = ::geteuid();
  const auto owned = [me](const fs::path& path, bool follow) {
    struct stat st {};
    return (follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0 && st.st_uid == me;
  };
  const auto owned_entry = [&owned](const fs::path& path) { return owned(path, false) && owned(path, true); };
  const fs::path git_entry = folder / ".git";
  bool own = owned(folder, true) && owned_entry(git_entry);
  std::error_code ec;
  if (own && !fs::is_directory(git_entry, ec)) {
    const std::optional<fs::path> git_folder = linked_git_folder(git_entry);
    own = git_folder && owned_entry(*git_folder);
  }
  if (own) return true;
  try {
    // git is asked about this folder: a GIT_DIR of the caller's would have it answer for another
    // repository, and without the ownership check that discovery makes.
    const process::Result r = process::run(
        {"git", "rev-parse", "--show-toplevel"},
        {.cwd = folder, .timeout = GIT_TIMEOUT, .unset_env = {"GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR"}});
    if (r.exit_code != 0 || r.timed_out) return false;
    // Only the line end is git's: a folder name may end in a blank.
    std::string_view top = r.out;
    if (top.ends_with('\n')) top.remove_suffix(1);
    // A ".git" that git does not take for a repository sends git on up to a folder above.
    return fs::equivalent(fs::path(top), folder, ec);
  } catch (const Error&) {
    return false;  // no git to ask: nothing accepts it
  }
}

}  // namespace

void atomic_write(const fs::path& path, std::string_view content, FolderSync folder_sync) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder / ("." + path.filename().string() + "." + random_suffix() + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) throw_path_error(errno, temp);
  }
  if (fd < 0) throw_path_error(EEXIST, temp);

  auto fail = [&](int err, const fs::path& what) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    throw_path_error(err, what);
  };
  // The new file takes the place of the old one, so it keeps its permissions (a user's 0600 stays
  // private); rename replaces the path itself, so a symbolic link there does not count.
  struct stat previous {};
  if (::lstat(path.c_str(), &previous) == 0) {
    if (S_ISREG(previous.st_mode) && ::fchmod(fd, previous.st_mode & 07777) != 0) fail(errno, temp);
  } else if (errno != ENOENT) {
    fail(errno, path);
  }
  if (!write_all(fd, content)) fail(errno, temp);
  if (::fsync(fd) != 0) fail(errno, temp);
  if (::close(fd) != 0) {
    fd = -1;
    fail(errno, temp);
  }
  fd = -1;
  if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno, path);
  if (folder_sync == FolderSync::sync) {
    // Make the rename itself durable; a failure here leaves the new file in place.
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
      ::fsync(dir_fd);
      ::close(dir_fd);
    }
  }
  remove_old_leftovers(folder, path);
}

std::string safe_json_dumps(const Json& value, int indent) { return dump_json(value, indent); }

Json safe_json_loads(std::string_view text, const Json& default_value) {
  try {
    return parse_json_strict(text);
  } catch (const JsonSyntaxError&) {
    return default_value;
  }
}

void make_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw_path_error(ec.value(), folder);
}

std::optional<fs::path> nearest_git_folder(const fs::path& start) {
  std::error_code ec;
  for (fs::path p = walk_start(start);; p = p.parent_path()) {
    if (fs::exists(fs::symlink_status(p / ".git", ec))) return p;
    if (p == p.root_path() || !p.has_parent_path() || p.parent_path() == p) return std::nullopt;
  }
}

fs::path get_repo_root_or_parent(const fs::path& start) {
  const std::optional<fs::path> found = nearest_git_folder(start);
  if (found && is_trusted_repository(*found)) return *found;
  return walk_start(start);
}

fs::path find_repo_root() { return get_repo_root_or_parent(fs::current_path()); }

}  // namespace quorvel::core::utils

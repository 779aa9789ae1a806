#include "quorvel/core/state/state_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/utils/utils.hpp"

namespace quorvel::core::state {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void throw_too_large(const fs::path& path, std::uintmax_t size, std::uintmax_t max_size) {
  const auto mb = [](std::uintmax_t bytes) { return format_fixed1(static_cast<double>(bytes) / 1024.0 / 1024.0); };
  throw InvalidValueError("File too large: " + path_text(path) + " (" + mb(size) +
                          " MB). Maximum allowed: " + mb(max_size) + " MB");
}

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

}  // namespace

void _check_file_size(const fs::path& path, std::uintmax_t max_size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    throw_errno(errno, "'" + path_text(path) + "'");
  }
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > max_size) throw_too_large(path, size, max_size);
}

Json load_state_json(const fs::path& state_file) {
  std::error_code ec;
  if (!fs::exists(state_file, ec)) throw NotFoundError("State file not found: " + path_text(state_file));

  const std::uintmax_t limit = constants::MAX_FILE_SIZE_BYTES;
  const int fd = ::open(state_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw_errno(errno, "'" + path_text(state_file) + "'");
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw_errno(errno, "'" + path_text(state_file) + "'");
  if (S_ISDIR(st.st_mode)) throw_errno(EISDIR, "'" + path_text(state_file) + "'");
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > limit) throw_too_large(state_file, size, limit);

  // Read at most one byte past the limit: a file that grew after fstat is still refused.
  std::string text;
  text.resize(static_cast<std::size_t>(std::min(size, limit) + 1));
  std::size_t have = 0;
  for (;;) {
    if (have == text.size()) {
      if (have > limit) break;
      text.resize(std::min<std::uintmax_t>(limit + 1, have * 2 + 4096));
    }
    const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, "'" + path_text(state_file) + "'");
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  text.resize(have);
  if (have > limit) throw_too_large(state_file, std::max<std::uintmax_t>(size, have), limit);

  require_utf8(text, "'" + path_text(state_file) + "'");
  return parse_json_strict(text, path_text(state_file));
}

void save_state_json(const fs::path& state_dir, const fs::path& state_file, const Json& dict) {
  utils::make_folders(state_dir);
  utils::atomic_write(state_file, utils::safe_json_dumps(dict, 2));
}

}  // namespace quorvel::core::state

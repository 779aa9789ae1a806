#include "quorvel/base/file_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/text.hpp"

namespace quorvel {
namespace {

const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// A folder keeps the platform's own error; anything else that is not a regular file would
// block, never end, or read something that is no file at all.
void require_regular(const std::filesystem::path& path, mode_t mode) {
  if (S_ISREG(mode)) return;
  if (S_ISDIR(mode)) throw_path_error(EISDIR, path);
  throw FileSystemError(
      "Not a regular file: " + quoted_path(path) + " is " + kind_of(mode) + "; only regular files are read", EINVAL);
}

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

}  // namespace

void throw_file_too_large(const std::filesystem::path& path, std::uintmax_t size, std::uintmax_t max_size) {
  const auto mb = [](std::uintmax_t bytes) { return format_fixed1(static_cast<double>(bytes) / 1024.0 / 1024.0); };
  throw InvalidValueError("File too large: " + path_text(path) + " (" + mb(size) +
                          " MB). Maximum allowed: " + mb(max_size) + " MB");
}

std::string read_file(const std::filesystem::path& path, std::uintmax_t max_size) {
  // Looked at before opening: opening a device can itself have effects.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw_path_error(errno, path);
  require_regular(path, st.st_mode);
  if (static_cast<std::uintmax_t>(st.st_size) > max_size) {
    throw_file_too_large(path, static_cast<std::uintmax_t>(st.st_size), max_size);
  }

  // The entry may have been swapped since: without O_NONBLOCK a FIFO put there would block open().
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw_path_error(errno, path);
  const FdCloser closer{fd};
  if (::fstat(fd, &st) != 0) throw_path_error(errno, path);
  require_regular(path, st.st_mode);
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > max_size) throw_file_too_large(path, size, max_size);

  // Sized from fstat; one byte more tells a file that grew past the limit after fstat.
  const std::uintmax_t cap = max_size + 1;
  std::string data;
  data.resize(static_cast<std::size_t>(std::min(size + 1, cap)));
  std::size_t have = 0;
  for (;;) {
    if (have == data.size()) {
      if (have >= cap) break;
      data.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(cap, have * 2 + 4096)));
    }
    const ssize_t n = ::read(fd, data.data() + have, data.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_path_error(errno, path);
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have > max_size) throw_file_too_large(path, std::max<std::uintmax_t>(size, have), max_size);
  data.resize(have);
  return data;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string read_text_file(const std::filesystem::path& path, std::uintmax_t max_size) {
  std::string data = read_file(path, max_size);
  require_utf8(data, quoted_path(path));
  return data;
}

}  // namespace quorvel

#include "quorvel/core/state/state_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <thread>
#include <utility>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/path_text.hpp"

namespace quorvel::core::state {
namespace {

using FolderId = std::pair<dev_t, ino_t>;

// flock conflicts between two descriptors of one process as well, so a nested update of the same
// folder (an update that records an artifact through another update) would wait for itself.
// Per thread: two threads updating one folder serialise through flock like two processes.
thread_local std::set<FolderId> held;

FolderId id_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {0, 0};
  return {st.st_dev, st.st_ino};
}

}  // namespace

StateLock::StateLock(const std::filesystem::path& folder, std::chrono::milliseconds wait) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return;
    throw_path_error(errno, folder);
  }
  const FolderId id = id_of(fd);
  if (held.count(id) != 0) {
    ::close(fd);
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::microseconds(200);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      if (err == EWOULDBLOCK) {
        throw FileSystemError(
            "Another command keeps the state folder '" + path_text(folder) + "' locked; try again when it has finished",
            err);
      }
      throw_path_error(err, folder);
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
  held.insert(id);
  fd_ = fd;
}

StateLock::~StateLock() {
  if (fd_ < 0) return;
  held.erase(id_of(fd_));
  ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace quorvel::core::state

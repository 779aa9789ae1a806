#include "quorvel/base/termination.hpp"

#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace quorvel::termination {
namespace {

constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
// How long the children may take to end on the forwarded signal before their groups are killed.
constexpr long GRACE_MS = 250;

// A slot's group is 0 when free and -1 while it is being filled; the handler reads only groups
// above 0, whose pidfd is then set.
struct ChildSlot {
  std::atomic<pid_t> group{0};
  std::atomic<int> pidfd{-1};
};
// One child runs at a time; the spare slots only keep a second Child from going unnoted.
ChildSlot child_slots[8];

struct LockSlot {
  std::atomic<bool> armed{false};
  char path[PATH_MAX] = {};
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
};
LockSlot lock_slot;

static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler reads these slots");

sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signo : SIGNALS) sigaddset(&set, signo);
  return set;
}

long monotonic_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Waits until `until` for the group's leader to exit, then kills what is left of the group. The
// leader is not reaped meanwhile (it is noted, or reap holds it), so its group id is still its
// own. Without a pidfd there is nothing to wait on: the group is killed at once.
void finish_group(pid_t group, int pidfd, long until) {
  if (pidfd >= 0) {
    pollfd exited{pidfd, POLLIN, 0};
    for (long left = until - monotonic_ms(); left > 0; left = until - monotonic_ms()) {
      if (::poll(&exited, 1, static_cast<int>(left)) >= 0 || errno != EINTR) break;
    }
  }
  ::kill(-group, SIGKILL);
}

void end_children(int signo) {
  for (ChildSlot& slot : child_slots) {
    const pid_t group = slot.group.load();
    if (group > 0) ::kill(-group, signo);
  }
  // One grace for all the groups: they clean up side by side.
  const long until = monotonic_ms() + GRACE_MS;
  for (ChildSlot& slot : child_slots) {
    const pid_t group = slot.group.load();
    if (group > 0) finish_group(group, slot.pidfd.load(), until);
  }
}

void remove_lock_file() {
  if (!lock_slot.armed.load()) return;
  struct stat st {};
  if (::lstat(lock_slot.path, &st) != 0) return;
  // Broken as stale and taken by another process since: that file is the other's.
  if (st.st_dev != lock_slot.device || st.st_ino != lock_slot.inode || st.st_mtim.tv_sec != lock_slot.modified.tv_sec ||
      st.st_mtim.tv_nsec != lock_slot.modified.tv_nsec) {
    return;
  }
  ::unlink(lock_slot.path);
}

void on_termination_signal(int signo) {
  const int saved_errno = errno;
  end_children(signo);
  remove_lock_file();
  // The signal is blocked while its handler runs: raised again, it ends the process under its
  // default action as soon as the handler returns.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signo, &default_action, nullptr);
  ::raise(signo);
  errno = saved_errno;
}

}  // namespace

void end_group(pid_t group, int pidfd, int signo) {
  if (group <= 0) return;
  ::kill(-group, signo);
  finish_group(group, pidfd, monotonic_ms() + GRACE_MS);
}

void install_handlers() {
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  action.sa_mask = termination_signals();
  for (const int signo : SIGNALS) {
    struct sigaction before {};
    if (::sigaction(signo, &action, &before) == 0 && before.sa_handler == SIG_IGN) {
      ::sigaction(signo, &before, nullptr);
    }
  }
  ::signal(SIGCHLD, SIG_DFL);
}

Deferred::Deferred() {
  const sigset_t set = termination_signals();
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

Deferred::~Deferred() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void note_child(pid_t group, int pidfd) {
  for (ChildSlot& slot : child_slots) {
    pid_t free = 0;
    if (!slot.group.compare_exchange_strong(free, -1)) continue;
    slot.pidfd.store(pidfd);
    slot.group.store(group);
    return;
  }
}

void forget_child(pid_t group) {
  for (ChildSlot& slot : child_slots) {
    pid_t noted = group;
    if (group <= 0 || !slot.group.compare_exchange_strong(noted, -1)) continue;
    slot.pidfd.store(-1);
    slot.group.store(0);
  }
}

void note_lock_file(const char* path, dev_t device, ino_t inode, const timespec& modified) {
  lock_slot.armed.store(false);
  const std::size_t length = std::strlen(path);
  if (length >= sizeof lock_slot.path) return;
  std::memcpy(lock_slot.path, path, length + 1);
  lock_slot.device = device;
  lock_slot.inode = inode;
  lock_slot.modified = modified;
  lock_slot.armed.store(true);
}

void forget_lock_file() { lock_slot.armed.store(false); }

}  // namespace quorvel::termination

#include "quorvel/base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/termination.hpp"
#include "quorvel/base/text.hpp"

extern char** environ;

namespace quorvel::process {
namespace {

// glibc 2.36 declares pidfd_open in <sys/pidfd.h> without C linkage; the system call serves.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool is_executable_file(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The caller's environment less the variables `names` names, as an envp (pointers into environ).
std::vector<char*> environment_without(const std::vector<std::string>& names) {
  std::vector<char*> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(names.begin(), names.end(), name) == names.end()) kept.push_back(*entry);
  }
  kept.push_back(nullptr);
  return kept;
}

struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

ProgramLookup lookup_program(std::string_view name) {
  ProgramLookup found;
  if (name.empty()) return found;
  // Like the exec family: an entry that exists but cannot be run is remembered, and reported as
  // a permission error only when no later entry holds a program of that name.
  const auto consider = [&](const std::filesystem::path& candidate) {
    if (is_executable_file(candidate)) {
      found.path = candidate;
      return true;
    }
    if (::access(candidate.c_str(), F_OK) == 0) found.blocked = true;
    return false;
  };
  if (name.find('/') != std::string_view::npos) {
    consider(std::filesystem::path(name));
  } else {
    const char* env = std::getenv("PATH");
    std::string_view path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t i = 0;
    while (i <= path.size()) {
      std::size_t j = path.find(':', i);
      if (j == std::string_view::npos) j = path.size();
      std::string_view dir = path.substr(i, j - i);
      if (!dir.empty() && dir.front() == '/' && consider(std::filesystem::path(dir) / std::string(name))) break;
      i = j + 1;
    }
  }
  if (found.path) found.blocked = false;
  return found;
}

std::optional<std::filesystem::path> find_executable(std::string_view name) { return lookup_program(name).path; }

Child::~Child() {
  if (out_fd >= 0) ::close(out_fd);
  if (err_fd >= 0) ::close(err_fd);
  if (pid > 0) {
    // Until it is reaped the child's id cannot be reused, so its group is still the one started.
    ::kill(-pid, SIGKILL);
    termination::forget_child(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (exit_fd >= 0) ::close(exit_fd);
}

void spawn(const std::vector<std::string>& argv, const Options& options, Child& child) {
  if (argv.empty()) throw InvalidValueError("run: empty argument list");
  std::optional<std::filesystem::path> program = options.program;
  if (options.program.empty()) {
    const ProgramLookup lookup = lookup_program(argv[0]);
    if (!lookup.path) throw_errno(lookup.blocked ? EACCES : ENOENT, echo_quoted(argv[0]));
    program = lookup.path;
  }
  if (!options.cwd.empty()) {
    struct stat st {};
    if (::stat(options.cwd.c_str(), &st) != 0) throw_path_error(errno, options.cwd);
    if (!S_ISDIR(st.st_mode)) throw_path_error(ENOTDIR, options.cwd);
  }

  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw_errno(errno, "pipe");
  Fd out_r{out_pipe[0]}, out_w{out_pipe[1]};
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) throw_errno(errno, "pipe");
  Fd err_r{err_pipe[0]}, err_w{err_pipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);

  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 1);
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  std::vector<char*> env;
  if (!options.unset_env.empty()) env = environment_without(options.unset_env);

  pid_t pid = 0;
  // A termination signal waits until the child is noted, so none can leave it running unseen.
  const termination::Deferred deferred;
  const int rc =
      ::posix_spawn(&pid, program->c_str(), &actions, &attr, cargv.data(), env.empty() ? environ : env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw_errno(rc, echo_quoted(argv[0]));
  child.pid = pid;
  child.name = argv[0];
  child.exit_fd = open_pidfd(pid);
  termination::note_child(pid, child.exit_fd);
  child.out_fd = std::exchange(out_r.fd, -1);
  child.err_fd = std::exchange(err_r.fd, -1);
}

void pump(Child& child, std::optional<std::chrono::steady_clock::time_point> deadline, const Options& options,
          Result& result, PollFunction poll_function) {
  using Clock = std::chrono::steady_clock;
  pollfd fds[2] = {{child.out_fd, POLLIN, 0}, {child.err_fd, POLLIN, 0}};
  int open_count = 2;
  char buf[1 << 16];
  while (open_count > 0) {
    int wait_ms = -1;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) {
        result.timed_out = true;
        return;
      }
      wait_ms = static_cast<int>(std::min<long long>(left, 1000 * 60 * 60));
    }
    if (poll_function(fds, 2, wait_ms) < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, "poll on the output of child process " + std::to_string(child.pid));
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      const ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        fds[k].fd = -1;
        --open_count;
        continue;
      }
      const auto size = static_cast<std::size_t>(got);
      if (k == 0) {
        if (options.out_limit && result.out.size() + size > *options.out_limit) {
          result.out_over_limit = true;
          result.out = std::string();
          return;
        }
        result.out.append(buf, size);
      } else {
        const std::size_t room =
            options.err_kept ? *options.err_kept - std::min(*options.err_kept, result.err.size()) : size;
        result.err.append(buf, std::min(room, size));
        result.err_dropped += size - std::min(room, size);
      }
    }
  }
}

void reap(Child& child, std::optional<std::chrono::steady_clock::time_point> deadline, Result& result) {
  using Clock = std::chrono::steady_clock;
  const pid_t pid = child.pid;
  // Without a process of its own, waitpid and kill would reach other children, or process 1.
  if (pid <= 0) return;
  // Past the deadline the child is ended as a termination signal ends it: a slow git hook killed
  // outright would leave git's ref lock behind for ever. A flood of output gets no grace.
  if (result.out_over_limit) {
    ::kill(-pid, SIGKILL);
  } else if (result.timed_out) {
    termination::end_group(pid, child.exit_fd, SIGTERM);
  }
  // A child may close its output and keep running: the deadline still holds while it is waited
  // for. The wait is on the child's pidfd, so the exit is seen at once rather than on the next
  // sleep. It leaves the child unreaped (WNOWAIT): the child is forgotten by the termination
  // handler first, so that the handler never kills a group whose id was given to another.
  const auto wait_failed = [&child](int error) {
    termination::forget_child(child.pid);
    child.pid = -1;
    throw_errno(error, "could not read the exit status of " + echo_quoted(child.name));
  };
  for (;;) {
    const bool waiting_on_deadline = deadline && !result.timed_out;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (waiting_on_deadline ? WNOHANG : 0)) < 0) {
      if (errno == EINTR) continue;
      wait_failed(errno);
    }
    if (info.si_pid == pid) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (left <= 0) {
      result.timed_out = true;
      termination::end_group(pid, child.exit_fd, SIGTERM);
      continue;
    }
    const int wait_ms = static_cast<int>(std::min<long long>(left, 1000 * 60 * 60));
    if (child.exit_fd >= 0) {
      pollfd exit_poll{child.exit_fd, POLLIN, 0};
      ::poll(&exit_poll, 1, wait_ms);
    } else {
      // Without pidfds (kernels before 5.3) a short sleep stands in for the wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait_ms, 5)));
    }
  }
  termination::forget_child(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) wait_failed(errno);
  }
  child.pid = -1;
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exit_code = -WTERMSIG(status);
  }
}

Result run(const std::vector<std::string>& argv, const Options& options) {
  Child child;
  spawn(argv, options, child);
  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> deadline =
      options.timeout ? std::optional(Clock::now() + *options.timeout) : std::nullopt;
  Result result;
  // When the pump raises (a failed poll, memory), `child` ends its process as it goes.
  pump(child, deadline, options, result);
  reap(child, deadline, result);
  return result;
}

}  // namespace quorvel::process

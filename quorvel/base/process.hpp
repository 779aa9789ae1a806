// Runs a child program from an argv vector (never through a shell) with captured output,
// a working folder and a deadline. At the deadline the child's whole process group is ended as a
// termination signal ends it (termination::end_group): SIGTERM, a short grace, then SIGKILL.
// The child reads /dev/null: it runs in a process group of its own, which is not the terminal's
// foreground group, and a read from the terminal would stop it (SIGTTIN) until the deadline.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::process {

struct Options {
  std::filesystem::path cwd;                         // empty: the current folder
  std::optional<std::chrono::milliseconds> timeout;  // none: wait as long as it takes
  std::filesystem::path program;                     // when set: run this file, argv[0] kept as the child's name
  // Standard output beyond this many bytes ends the run at once: the group is killed and
  // `out_over_limit` set. None: kept whole.
  std::optional<std::size_t> out_limit;
  // Standard error beyond this many bytes is counted in `err_dropped`, not kept. None: kept whole.
  std::optional<std::size_t> err_kept;
  // Names of environment variables the child does not inherit; every other one it does.
  std::vector<std::string> unset_env;
};

struct Result {
  int exit_code = 0;            // the exit status; -N when killed by signal N
  bool timed_out = false;       // the deadline passed and the group was ended
  bool out_over_limit = false;  // standard output passed Options::out_limit; `out` is then empty
  std::size_t err_dropped = 0;  // bytes of standard error past Options::err_kept
  std::string out;
  std::string err;
};

// A started child: its process id (also its process group), a pidfd on it (-1 on kernels without
// pidfds), the read ends of its output and its program's name for error texts. It owns its
// process until reap takes the exit: destroyed before that (a pump that raised), it kills the
// group and reaps the child, so no process outlives it and none is left a zombie. While it runs,
// a termination signal to the tool ends its group too (quorvel/base/termination.hpp).
// A default Child has no process (pid -1).
struct Child {
  pid_t pid = -1;
  int exit_fd = -1;
  int out_fd = -1;
  int err_fd = -1;
  std::string name;
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();
};

using PollFunction = int (*)(pollfd*, nfds_t, int);

// What a search for a program found.
struct ProgramLookup {
  std::optional<std::filesystem::path> path;  // the first executable file of that name
  bool blocked = false;                       // no executable, but an entry of that name that cannot be run exists
};

// The one walk over the search path: `name` over the absolute entries of PATH (empty and relative
// entries skipped); a name with a slash is taken as it is.
ProgramLookup lookup_program(std::string_view name);

// lookup_program(name).path.
std::optional<std::filesystem::path> find_executable(std::string_view name);

// Runs argv. Unless `options.program` names the file to run, argv[0] without a slash is resolved
// with find_executable before the child changes folder, so a program of that name inside `cwd` is
// never run in its place.
// Raises NotFoundError "[Errno 2] No such file or directory: 'name'" when nothing of that name is
// found, FileSystemError "[Errno 13] Permission denied: 'name'" when only something that cannot be
// run is, and FileSystemError when it cannot be started (or `cwd` is not a folder).
Result run(const std::vector<std::string>& argv, const Options& options = {});

// The three steps of run, apart.
// spawn: resolves and starts argv in a process group of its own (errors as run).
void spawn(const std::vector<std::string>& argv, const Options& options, Child& child);
// pump: reads both outputs until they close, the deadline passes (`timed_out`) or standard output
// passes its limit; the limits of `options` apply here. A failure of `poll_function` other than
// EINTR raises FileSystemError naming it; the caller still owns the child then.
void pump(Child& child, std::optional<std::chrono::steady_clock::time_point> deadline, const Options& options,
          Result& result, PollFunction poll_function = ::poll);
// reap: ends the group when `result` says the run was cut short (past the deadline by SIGTERM and
// a grace, as termination::end_group; past the output limit by SIGKILL at once), waits for the
// child (the deadline still holds) and records its exit. A wait that fails (an ignored SIGCHLD
// has the kernel reap the child unseen) raises FileSystemError naming the program and the reason;
// it is never read as an exit status. On a Child without a process it does nothing.
void reap(Child& child, std::optional<std::chrono::steady_clock::time_point> deadline, Result& result);

}  // namespace quorvel::process

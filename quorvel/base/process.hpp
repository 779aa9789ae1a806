// Runs a child program from an argv vector (never through a shell) with captured output,
// a working folder and a deadline. At the deadline the child's whole process group is killed.
#pragma once

#include <chrono>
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
};

struct Result {
  int exit_code = 0;       // the exit status; -N when killed by signal N
  bool timed_out = false;  // the deadline passed and the group was killed
  std::string out;
  std::string err;
};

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

}  // namespace quorvel::process

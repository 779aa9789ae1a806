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

// Looks `name` up over the absolute entries of PATH (empty and relative entries skipped).
// A name with a slash is taken as it is when it names an executable file.
std::optional<std::filesystem::path> find_executable(std::string_view name);

// Runs argv. Unless `options.program` names the file to run, argv[0] without a slash is resolved
// with find_executable before the child changes folder, so a program of that name inside `cwd` is
// never run in its place.
// Raises NotFoundError "[Errno 2] No such file or directory: 'name'" when the program is not
// found, FileSystemError when it cannot be started (or `cwd` is not a folder).
Result run(const std::vector<std::string>& argv, const Options& options = {});

}  // namespace quorvel::process

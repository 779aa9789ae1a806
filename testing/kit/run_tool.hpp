// The built vuzadureda executable, for the tests that run it as a user would.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvel/base/process.hpp"

namespace quorvel::testing {

// The executable in $VUZ_BIN_DIR (ctest sets it), else in the bin folder of the build that
// compiled this helper, so a test binary started by hand still finds its own build's tool.
std::filesystem::path tool_path();

// Runs the tool with `args` in `cwd` and returns its exit code and output. A run past `timeout`
// is killed, so a hung command fails its test instead of hanging the suite. Raises what
// process::run raises when the tool cannot be started.
process::Result run_tool(std::vector<std::string> args, const std::filesystem::path& cwd,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Runs `line` with bash in `cwd`, the built tool first on the search path: a command the tool
// printed, run as the user would paste it.
process::Result run_printed_line(const std::string& line, const std::filesystem::path& cwd);

}  // namespace quorvel::testing

/*
 * Finds the built executable and runs it either directly or through bash with its folder first on
 * the search path.
 */
#include "testing/kit/run_tool.hpp"

#include <cstdlib>

#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel::testing {

std::filesystem::path tool_path() {
  const char* dir = std::getenv("VUZ_BIN_DIR");
  // An empty VUZ_BIN_DIR counts as unset and falls back to the compile-time build folder.
  return std::filesystem::path(dir != nullptr && *dir != '\0' ? dir : VUZ_BUILD_BIN_DIR) / "vuzadureda";
}

process::Result run_tool(std::vector<std::string> args, const std::filesystem::path& cwd,
                         std::chrono::milliseconds timeout) {
  args.insert(args.begin(), tool_path().string());
  return process::run(args, {.cwd = cwd, .timeout = timeout});
}

process::Result run_printed_line(const std::string& line, const std::filesystem::path& cwd) {
  const char* path = std::getenv("PATH");
  // PATH is changed only until the function returns; when PATH was unset, the new value ends in
  // ':'.
  const ScopedEnv search("PATH", tool_path().parent_path().string() + ":" + (path != nullptr ? path : ""));
  return process::run({"bash", "-c", line}, {.cwd = cwd});
}

}  // namespace quorvel::testing

// The package configuration object: `workflows.max_iterations` of memory/config.json under the
// repository root, 10 when the file or the key is missing.
#pragma once

#include <filesystem>

namespace quorvel::core::config {

inline constexpr int DEFAULT_MAX_ITERATIONS = 10;

class Config {
 public:
  // Reads memory/config.json under the repository root of the current folder.
  // Raises InvalidValueError when the file exists but is not valid JSON or the value is not an integer.
  Config();
  explicit Config(const std::filesystem::path& repo_root);

  int max_iterations() const noexcept { return max_iterations_; }

 private:
  int max_iterations_ = DEFAULT_MAX_ITERATIONS;
};

}  // namespace quorvel::core::config

// File helpers of the state tests, on top of the common temporary folder and current-folder
// fixtures: they take any path (absolute or relative to the current folder).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/text.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel::testing {

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string read_bytes(const std::filesystem::path& path) { return read_file(path); }

}  // namespace quorvel::testing

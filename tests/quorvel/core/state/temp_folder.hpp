// A fresh temporary folder per test, removed afterwards, and a scoped change of the current
// folder for the lookups whose defaults are relative.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "quorvel/base/text.hpp"

namespace quorvel::testing {

// Owns a uniquely named folder under the system temporary directory for the object's lifetime; the
// destructor deletes it with everything inside.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vuz-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so pattern must be a writable buffer and
    // afterwards holds the created name; on failure the constructor throws and no folder is owned.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

class ScopedCwd {
 public:
  // old_ is read before the change so the destructor can go back to it; the current folder belongs
  // to the whole process, not to one thread.
  explicit ScopedCwd(const std::filesystem::path& to) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(to);
  }
  ~ScopedCwd() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  // Missing parent folders are created first, so nested paths work; an existing file is truncated
  // and the bytes are written unchanged.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string read_bytes(const std::filesystem::path& path) { return read_file(path); }

}  // namespace quorvel::testing

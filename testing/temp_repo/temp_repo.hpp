// Test fixtures at the operating-system seams: a fresh temporary folder, a git repository in
// one (with a first commit, so that HEAD names a branch), and scoped changes of the current
// folder and of environment variables. Failures abort the test with a clear message.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::testing {

// A new folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

  // Writes `content` to `relative` under the folder, creating parent folders; returns the path.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view content) const;
  // Creates the folder `relative` with its parents; returns the path.
  std::filesystem::path mkdir(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path path_;
};

// A git repository in a fresh folder, on `branch`, with one empty commit.
class TempRepo : public TempDir {
 public:
  explicit TempRepo(std::string_view branch = "main");
  // Runs git with `args` in the repository; aborts when it fails. Returns its standard output.
  std::string git(const std::vector<std::string>& args) const;
  // Creates `branch` from the current commit and switches to it.
  void checkout(std::string_view branch) const;
  // Writes specs/<feature>/.state/state.json and sets its modification time `age` before the
  // moment the repository was made (equal ages give equal times).
  std::filesystem::path write_state(std::string_view feature, std::string_view json,
                                    std::chrono::seconds age = std::chrono::seconds(0)) const;

 private:
  std::filesystem::file_time_type made_ = std::filesystem::file_time_type::clock::now();
};

// Changes the current folder for its lifetime.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& folder);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path previous_;
};

// Sets (or with nullopt unsets) an environment variable for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace quorvel::testing

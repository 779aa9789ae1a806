/*
 * Implements the temporary folder, the git repository and the scoped current-folder and
 * environment helpers. Failures while setting up print a message and abort instead of throwing.
 * The destructors use error_code overloads, so cleanup never throws.
 */
#include "testing/temp_repo/temp_repo.hpp"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "quorvel/base/process.hpp"

namespace quorvel::testing {
namespace fs = std::filesystem;
namespace {

// abort runs no destructors, so a failing fixture leaves its temporary folder on disk.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "test fixture: %s\n", message.c_str());
  std::abort();
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp rewrites the trailing XXXXXX in place, so afterwards pattern holds the created path.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vuz-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot create a temporary folder from " + pattern);
  // The canonical form, so that it compares equal with what the code under test derives.
  path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
  std::error_code ec;
  // A removal that fails leaves the folder in place instead of throwing from the destructor.
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(const fs::path& relative, std::string_view content) const {
  const fs::path target = path_ / relative;
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) fail("cannot write " + target.string());
  return target;
}

fs::path TempDir::mkdir(const fs::path& relative) const {
  fs::create_directories(path_ / relative);
  return path_ / relative;
}

// made_ is set before this body runs, so it is taken just before git init.
TempRepo::TempRepo(std::string_view branch) {
  git({"init", "-q", "-b", std::string(branch)});
  // The -c settings give the commit an identity and turn off signing, whatever the user's git
  // configuration holds.
  git({"-c", "user.name=Test", "-c", "user.email=test@example.invalid", "-c", "commit.gpgsign=false", "commit", "-q",
       "--allow-empty", "-m", "start"});
}

std::string TempRepo::git(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  const process::Result result = process::run(argv, {.cwd = path()});
  if (result.exit_code != 0) fail("git failed: " + result.err);
  return result.out;
}

// With -b, git fails on an existing branch name, and git() then aborts.
void TempRepo::checkout(std::string_view branch) const { git({"checkout", "-q", "-b", std::string(branch)}); }

fs::path TempRepo::write_state(std::string_view feature, std::string_view json, std::chrono::seconds age) const {
  const fs::path file = write(fs::path("specs") / feature / ".state" / "state.json", json);
  // The time counts back from made_, not from now: an age of 3600 seconds gives one hour before
  // the repository was made, on every call.
  fs::last_write_time(file, made_ - age);
  return file;
}

ScopedCwd::ScopedCwd(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }

ScopedCwd::~ScopedCwd() {
  std::error_code ec;
  // Returning to a folder that has since been removed fails quietly here.
  fs::current_path(previous_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // previous_ stays empty when the variable was unset, so the destructor unsets it rather than
  // setting it to an empty string.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace quorvel::testing

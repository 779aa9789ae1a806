// Shared bits of the daemon client's tests: a fresh temporary folder per test, a client
// pointed at a fake daemon with short time limits, and a scoped working directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "quorvel/core/linkwire/linkwire.hpp"
#include "testing/fake_daemon/fake_daemon.hpp"

namespace linkwire_test {

namespace fs = std::filesystem;
using quorvel::Json;
using namespace quorvel::core::linkwire;
using quorvel::testing::FakeDaemon;
using quorvel::testing::Fault;
using quorvel::testing::FixtureIndex;
using quorvel::testing::Reply;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "linkwire-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& to) : before_(fs::current_path()) { fs::current_path(to); }
  ~ScopedCwd() { fs::current_path(before_); }

 private:
  fs::path before_;
};

// A client for a throw-away root whose address is the daemon's. Tests of a stalled daemon
// pass a limit of a fraction of a second; the default leaves room for a loaded machine.
inline MCPClient client_for(const std::string& address, double limit_seconds = 5.0) {
  MCPClient client(fs::path("/nonexistent-repo"));
  client._socket_path = address;
  client._transport.connect_timeout = limit_seconds;
  client._transport.read_write_timeout = limit_seconds;
  return client;
}

// The message of the exception `call` throws, checking its type.
template <class Expected, class Call>
std::string message_of(Call&& call) {
  try {
    call();
  } catch (const Expected& error) {
    return error.what();
  } catch (const std::exception& other) {
    ADD_FAILURE() << "unexpected exception type: " << other.what();
    return {};
  }
  ADD_FAILURE() << "no exception";
  return {};
}

}  // namespace linkwire_test

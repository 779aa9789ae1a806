// Shared bits of the daemon client's tests: a client pointed at a fake daemon with short time
// limits; the temporary folder and working-directory fixtures are the common ones.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quorvel/core/linkwire/linkwire.hpp"
#include "testing/fake_daemon/fake_daemon.hpp"
#include "testing/kit/error_text.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace linkwire_test {

namespace fs = std::filesystem;
using quorvel::Json;
using namespace quorvel::core::linkwire;
using quorvel::testing::caught;
using quorvel::testing::error_text;
using quorvel::testing::FakeDaemon;
using quorvel::testing::Fault;
using quorvel::testing::FixtureIndex;
using quorvel::testing::Reply;
using quorvel::testing::ScopedCwd;
using quorvel::testing::ScopedEnv;
using quorvel::testing::TempDir;

// A client for a throw-away root whose address is the daemon's. Tests of a stalled daemon
// pass a limit of a fraction of a second; the default leaves room for a loaded machine.
inline MCPClient client_for(const std::string& address, double limit_seconds = 5.0) {
  MCPClient client = client_at(address, fs::path("/nonexistent-repo"));
  client._transport.connect_timeout = limit_seconds;
  client._transport.read_write_timeout = limit_seconds;
  return client;
}

}  // namespace linkwire_test

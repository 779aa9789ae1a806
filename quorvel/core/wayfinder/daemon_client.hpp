// The seam between the discovery layer and the code-index daemon: the few operations of the
// daemon client that SondexDiscovery uses, each run to completion on an event loop of its own.
// The production implementation wraps linkwire's MCPClient; tests substitute a scripted fake.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "quorvel/base/json_fwd.hpp"

namespace quorvel::core::wayfinder {

// A failure that the daemon client reports as its own (connection failure, tool error).
// Its text is the client's message, unchanged.
class DaemonClientError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~DaemonClientError() override;
};

class DaemonClient {
 public:
  virtual ~DaemonClient();

  // One tool call with `params` (a map) as the tool's arguments; returns the tool's answer.
  // Raises DaemonClientError for the client's own errors; any other exception (an answer that
  // is not JSON, say) passes as it is.
  virtual Json call_tool(const std::string& tool_name, const Json& params) = 0;

  // True when the daemon answers an index-status call with a status. Client errors give
  // false; other errors pass to the caller.
  virtual bool is_daemon_running() = 0;
};

// Creates the client for a repository root. Construction does not contact the daemon.
using DaemonClientFactory = std::function<std::unique_ptr<DaemonClient>(const std::filesystem::path& repo_root)>;

// The production client: linkwire's MCPClient with its default page sizes.
std::unique_ptr<DaemonClient> make_linkwire_client(const std::filesystem::path& repo_root);

// A factory of the production client that talks to the daemon at `address` (a socket path or
// "tcp://127.0.0.1:<port>") whatever the root: for a daemon of a test's or a benchmark's own.
DaemonClientFactory linkwire_client_at(std::string address);

}  // namespace quorvel::core::wayfinder

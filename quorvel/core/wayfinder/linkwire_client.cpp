// The production daemon client: linkwire's MCPClient, one event loop per request.
#include <utility>

#include "quorvel/core/linkwire/linkwire.hpp"
#include "quorvel/core/wayfinder/daemon_client.hpp"

namespace quorvel::core::wayfinder {
namespace {

// Adapts linkwire's MCPClient to the DaemonClient seam. Each call blocks in linkwire::run_sync
// until the client's asynchronous operation has finished, so a caller sees plain return values and
// exceptions.
class LinkwireClient : public DaemonClient {
 public:
  explicit LinkwireClient(linkwire::MCPClient client) : client_(std::move(client)) {}

  // Only linkwire's MCPClientError is rewrapped, with its message unchanged. This lets the
  // discovery layer report client errors as query failures, while any other exception propagates
  // as it is.
  Json call_tool(const std::string& tool_name, const Json& params) override {
    try {
      return linkwire::run_sync(client_.call_tool(tool_name, params));
    } catch (const linkwire::MCPClientError& e) {
      throw DaemonClientError(e.what());
    }
  }

  // No exception is caught here, so whatever run_sync raises from the probe reaches the caller.
  bool is_daemon_running() override { return linkwire::run_sync(client_.is_daemon_running()); }

 private:
  linkwire::MCPClient client_;
};

}  // namespace

std::unique_ptr<DaemonClient> make_linkwire_client(const std::filesystem::path& repo_root) {
  return std::make_unique<LinkwireClient>(linkwire::MCPClient(repo_root));
}

// The address is moved into the lambda and reused for every repository root the factory is later
// given.
DaemonClientFactory linkwire_client_at(std::string address) {
  return [address = std::move(address)](const std::filesystem::path& repo_root) -> std::unique_ptr<DaemonClient> {
    return std::make_unique<LinkwireClient>(linkwire::client_at(address, repo_root));
  };
}

}  // namespace quorvel::core::wayfinder

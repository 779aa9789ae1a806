// Stand-in until the daemon client library is part of the build.
#include <stdexcept>

#include "quorvel/core/wayfinder/daemon_client.hpp"

namespace quorvel::core::wayfinder {

std::unique_ptr<DaemonClient> make_linkwire_client(const std::filesystem::path&) {
  throw std::runtime_error("the daemon client library is not part of this build");
}

}  // namespace quorvel::core::wayfinder

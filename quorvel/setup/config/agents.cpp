/*
 * Builds the agent table once, as a function-local static, on the first call; every later call
 * returns that same object, in the order written.
 */
#include "quorvel/setup/config/agents.hpp"

#include "quorvel/base/json.hpp"

namespace quorvel::setup::config {

const Json& AGENT_CONFIG() {
  static const Json table = {
      {"claude", {{"name", "Claude"}, {"folder", ".claude/"}, {"requires_cli", true}}},
      {"quillby", {{"name", "Quillby CLI"}, {"folder", ".quillby/"}, {"requires_cli", true}}},
      {"lanterne", {{"name", "Lanterne IDE"}, {"folder", ".lanterne/"}, {"requires_cli", false}}},
  };
  return table;
}

}  // namespace quorvel::setup::config

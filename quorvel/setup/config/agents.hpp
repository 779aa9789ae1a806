// The table of AI agents that the tool knows, read by the check command to tell which agent
// programs are installed. Key: the agent key, which is also the program name to look for.
// Record: `name` (text shown to the user), `folder` (the agent's folder in a project) and
// `requires_cli` (whether the agent runs as a command-line program; absent means no).
#pragma once

#include "quorvel/base/json_fwd.hpp"

namespace quorvel::setup::config {

// The agent table as an ordered JSON object, built on first use and never changed.
const Json& AGENT_CONFIG();

}  // namespace quorvel::setup::config

// The prompt catalogue: the prompt fragments of each command, in the order a command runs them.
// It holds its own copy of each workflow's stage ids, so that the state store, which asks it for
// the first stage of a prompt, loads no workflow table; a test holds the copy to the tables.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::core::prompts {

// The stage ids of `command` in order; empty for a command without prompt fragments.
std::vector<std::string> get_stage_order(std::string_view command);

// How callers that let tests choose the order take it (get_stage_order by default).
using StageOrder = std::function<std::vector<std::string>(std::string_view command)>;

}  // namespace quorvel::core::prompts

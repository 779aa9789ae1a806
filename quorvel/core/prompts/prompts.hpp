// The prompt catalogue: the ordered stage ids of each command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::core::prompts {

// The stage ids of `command` in order; empty for a command the catalogue does not know.
std::vector<std::string> get_stage_order(std::string_view command);

}  // namespace quorvel::core::prompts

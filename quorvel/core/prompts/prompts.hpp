// The prompt catalogue: the ordered stage ids of each command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::core::prompts {

// The stage ids of `command` in order, from its workflow table; empty for a command without one.
// Raises InvalidValueError when that table fails its own validation.
std::vector<std::string> get_stage_order(std::string_view command);

// Tests make get_stage_order answer `order` for `command`, and restore the table with nullopt.
void set_stage_order_for_testing(std::string_view command, std::optional<std::vector<std::string>> order);

}  // namespace quorvel::core::prompts

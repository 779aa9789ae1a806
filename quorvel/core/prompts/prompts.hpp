// The prompt catalogue: the ordered stage ids of each command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::core::prompts {

// The stage ids of `command` in order; empty for a command the catalogue does not know.
std::vector<std::string> get_stage_order(std::string_view command);

// Tests make get_stage_order answer `order` for `command`, and restore the table with nullopt.
void set_stage_order_for_testing(std::string_view command, std::optional<std::vector<std::string>> order);

}  // namespace quorvel::core::prompts

// The configure function of each command; one line per command.
#pragma once

#include <string_view>

#include "app/commands/command.hpp"

namespace vuzadureda {

Handler configure_create_feature(CLI::App& sub, std::string_view name);
Handler configure_list_stages(CLI::App& sub, std::string_view name);
Handler configure_check(CLI::App& sub, std::string_view name);
Handler configure_enumerate_index(CLI::App& sub, std::string_view name);
Handler configure_scan(CLI::App& sub, std::string_view name);
// Shared by every staged command; `name` is the command.
Handler configure_staged(CLI::App& sub, std::string_view name);

}  // namespace vuzadureda

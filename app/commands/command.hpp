// What each front-end command provides: a function that declares its subcommand's options on
// the parser and returns the handler that runs it once parsing succeeded.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace vuzadureda {

// Runs the parsed command; returns the process exit code.
using Handler = std::function<int()>;

struct Command {
  std::string_view name;
  std::string_view summary;
  // Adds options to `sub` (already named and described) and returns the handler.
  Handler (*configure)(CLI::App& sub, std::string_view name);
};

// Every command of the tool, in the order --help lists them.
const std::vector<Command>& command_table();

}  // namespace vuzadureda

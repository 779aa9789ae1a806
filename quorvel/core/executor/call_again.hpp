// The call that runs a command again, as the tool prints it for the user to run: after an error,
// in a recovery command, and when a started stage must be offered again. It repeats the options
// of the call as given, so that the printed line runs with the same inputs, and names only the
// stage its text is about. The front end builds it once from the parsed command line; a caller
// without one (a test, a library call) builds it from the folders it names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::core::executor {

class CallAgain {
 public:
  // The call of `command` without options.
  explicit CallAgain(std::string_view command);

  // Adds an option of the call, in the order given. `name` is written as it stands
  // ("--feature-dir").
  CallAgain& option(std::string_view name, std::string_view value);

  // Gives the option `name` the value `value`: in its place where the call gave it, else added
  // last, so that the line names it once.
  CallAgain& set_option(std::string_view name, std::string_view value);

  // "vuzadureda <command>", then " --stage=N" when `stage` is given, then the options: each as
  // " --name=value", the value as one shell word (shell_word), so that a name with a blank, a
  // quote or a line end stays one word on its line; an empty value as " --name ''", since the
  // command-line parser reads "--name=" as a name still waiting for its value.
  std::string line(std::optional<std::int64_t> stage = std::nullopt) const;

 private:
  std::string command_;
  std::vector<std::pair<std::string, std::string>> options_;
};

}  // namespace quorvel::core::executor

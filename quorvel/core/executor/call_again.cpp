/*
 * Builds the rerun line that the tool prints for the user. The constructor puts a fixed program
 * word before the command. option and set_option collect name/value pairs in call order, and line
 * joins them, with an optional stage ahead of the options.
 */
#include "quorvel/core/executor/call_again.hpp"

#include <algorithm>

#include "quorvel/base/text.hpp"

namespace quorvel::core::executor {

CallAgain::CallAgain(std::string_view command) : command_("vuzadureda " + std::string(command)) {}

CallAgain& CallAgain::option(std::string_view name, std::string_view value) {
  options_.emplace_back(name, value);
  return *this;
}

CallAgain& CallAgain::set_option(std::string_view name, std::string_view value) {
  const auto given = std::find_if(options_.begin(), options_.end(), [&](const auto& o) { return o.first == name; });
  // Only the first option with this name is overwritten, and it keeps its place. Later entries
  // with the same name, added through option, stay as they are.
  if (given == options_.end()) return option(name, value);
  given->second = value;
  return *this;
}

std::string CallAgain::line(std::optional<std::int64_t> stage) const {
  std::string line = command_;
  if (stage) line += " --stage=" + std::to_string(*stage);
  for (const auto& [name, value] : options_) {
    line += " ";
    line += name;
    line += value.empty() ? " ''" : "=" + shell_word(value);
  }
  return line;
}

}  // namespace quorvel::core::executor

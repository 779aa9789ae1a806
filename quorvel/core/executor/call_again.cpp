#include "quorvel/core/executor/call_again.hpp"

#include "quorvel/base/text.hpp"

namespace quorvel::core::executor {

CallAgain::CallAgain(std::string_view command) : command_("vuzadureda " + std::string(command)) {}

CallAgain& CallAgain::option(std::string_view name, std::string_view value) {
  options_ += " ";
  options_ += name;
  options_ += "=";
  options_ += shell_word(value);
  return *this;
}

std::string CallAgain::line(std::optional<std::int64_t> stage) const {
  std::string line = command_;
  if (stage) line += " --stage=" + std::to_string(*stage);
  return line + options_;
}

}  // namespace quorvel::core::executor

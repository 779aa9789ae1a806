#include "quorvel/core/emit/emit.hpp"

#include <unistd.h>

#include <iostream>

#include "quorvel/base/text.hpp"
#include "quorvel/console/console.hpp"

namespace quorvel::core::emit {

Reporter::Reporter() : out_(&std::cout), err_(&std::cerr) {}

Reporter::Reporter(std::ostream& out, std::ostream& err, bool color) : out_(&out), err_(&err), color_(color) {}

bool Reporter::out_color() const { return color_ ? *color_ : console::wants_color(STDOUT_FILENO); }

void Reporter::emit_error(const std::string& type, const std::string& message, const std::string& recovery_cmd) {
  const bool color = color_ ? *color_ : console::wants_color(STDERR_FILENO);
  // Only the fixed labels carry style tags: the texts themselves are printed as given, so that a
  // bracketed word in a path or message can never turn into a style, with only the control
  // characters of a path or name from the repository escaped, a line end among them: each text
  // stays on its line, so a name cannot print a line that passes for the report's own.
  *err_ << console::render("[bold red]Error:[/bold red] ", color) << escape_terminal_line(type) << "\n"
        << "  " << escape_terminal_line(message) << "\n"
        << console::render("  [yellow]Recovery:[/yellow] ", color) << escape_terminal_line(recovery_cmd) << "\n";
  err_->flush();
  error_ = ErrorReport{type, message, recovery_cmd};
  ++errors_;
}

void Reporter::emit_complete(const std::string& title, const std::string& summary,
                             const std::vector<std::string>& next_steps) {
  const bool color = out_color();
  const std::string shown_title = escape_terminal_line(title);
  *out_ << (color ? "\x1b[1;32m" + shown_title + "\x1b[0m" : shown_title) << "\n"
        << escape_terminal_line(summary) << "\n";
  if (!next_steps.empty()) {
    *out_ << "\n" << console::render("[bold]Next steps:[/bold]", color) << "\n";
    int n = 0;
    for (const std::string& step : next_steps) *out_ << "  " << ++n << ". " << escape_terminal_line(step) << "\n";
  }
  out_->flush();
  completion_ = CompletionReport{title, summary, next_steps};
}

Reporter& default_reporter() {
  static Reporter reporter;
  return reporter;
}

void emit_error(const std::string& type, const std::string& message, const std::string& recovery_cmd) {
  default_reporter().emit_error(type, message, recovery_cmd);
}

void emit_complete(const std::string& title, const std::string& summary, const std::vector<std::string>& next_steps) {
  default_reporter().emit_complete(title, summary, next_steps);
}

}  // namespace quorvel::core::emit

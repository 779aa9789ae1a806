#include "quorvel/core/emit/emit.hpp"

#include <unistd.h>

#include <iostream>

#include "quorvel/console/console.hpp"

namespace quorvel::core::emit {
namespace {

struct Reports {
  std::optional<ErrorReport> error;
  std::optional<CompletionReport> completion;
  int errors = 0;
};

Reports& reports() {
  static Reports r;
  return r;
}

// Only the fixed labels carry style tags: the texts themselves are printed as given, so that a
// bracketed word in a path or message can never turn into a style.
std::string label(std::string_view markup, int fd) { return console::render(markup, console::wants_color(fd)); }

// A caller's text in bold green when colour is on, as given otherwise.
std::string bold_green(const std::string& text, int fd) {
  return console::wants_color(fd) ? "\x1b[1;32m" + text + "\x1b[0m" : text;
}

}  // namespace

void emit_error(const std::string& type, const std::string& message, const std::string& recovery_cmd) {
  std::cerr << label("[bold red]Error:[/bold red] ", STDERR_FILENO) << type << "\n"
            << "  " << message << "\n"
            << label("  [yellow]Recovery:[/yellow] ", STDERR_FILENO) << recovery_cmd << "\n";
  std::cerr.flush();
  reports().error = ErrorReport{type, message, recovery_cmd};
  ++reports().errors;
}

void emit_complete(const std::string& title, const std::string& summary, const std::vector<std::string>& next_steps) {
  std::cout << bold_green(title, STDOUT_FILENO) << "\n" << summary << "\n";
  if (!next_steps.empty()) {
    std::cout << "\n" << label("[bold]Next steps:[/bold]", STDOUT_FILENO) << "\n";
    int n = 0;
    for (const std::string& step : next_steps) std::cout << "  " << ++n << ". " << step << "\n";
  }
  std::cout.flush();
  reports().completion = CompletionReport{title, summary, next_steps};
}

const std::optional<ErrorReport>& last_error() noexcept { return reports().error; }
const std::optional<CompletionReport>& last_completion() noexcept { return reports().completion; }
int error_count() noexcept { return reports().errors; }

void reset_reports() noexcept { reports() = Reports{}; }

}  // namespace quorvel::core::emit

// The reporter: how a command tells the user that it stopped on an error (a type, a message and
// a command line that helps to recover) or that a workflow is complete (a title, a summary and
// next steps). Errors go to the error stream, so that the output stays parseable; completion
// reports go to the output stream. A reporter remembers the last report of each kind and counts
// the errors, so that its owner can turn a reported error into a non-zero exit and tests can read
// what was said. The front end passes one reporter down; the free functions use the process's.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::core::emit {

struct ErrorReport {
  std::string type;
  std::string message;
  std::string recovery_cmd;
};

struct CompletionReport {
  std::string title;
  std::string summary;
  std::vector<std::string> next_steps;
};

class Reporter {
 public:
  // Standard output and standard error, each styled when console::wants_color says so.
  Reporter();
  // `out` and `err`, styled only when `color` is true (tests, other streams). The streams must
  // outlive the reporter.
  Reporter(std::ostream& out, std::ostream& err, bool color);

  void emit_error(const std::string& type, const std::string& message, const std::string& recovery_cmd);
  void emit_complete(const std::string& title, const std::string& summary, const std::vector<std::string>& next_steps);

  const std::optional<ErrorReport>& last_error() const noexcept { return error_; }
  const std::optional<CompletionReport>& last_completion() const noexcept { return completion_; }
  int error_count() const noexcept { return errors_; }

  // Where commands write what is not a report (prompts, warnings).
  std::ostream& out() const noexcept { return *out_; }
  // The error stream, for a warning that must stay out of output a caller may read.
  std::ostream& err() const noexcept { return *err_; }
  // Whether the output stream is styled.
  bool out_color() const;

 private:
  std::ostream* out_;
  std::ostream* err_;
  std::optional<bool> color_;  // none: ask the terminal, as standard streams do
  std::optional<ErrorReport> error_;
  std::optional<CompletionReport> completion_;
  int errors_ = 0;
};

// The process's reporter on the standard streams.
Reporter& default_reporter();

// default_reporter().emit_error(...), for callers that report through the process's reporter
// rather than one handed to them.
void emit_error(const std::string& type, const std::string& message, const std::string& recovery_cmd);
// default_reporter().emit_complete(...).
void emit_complete(const std::string& title, const std::string& summary, const std::vector<std::string>& next_steps);

}  // namespace quorvel::core::emit

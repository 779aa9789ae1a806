// The reporter: how a command tells the user that it stopped on an error (a type, a message and
// a command line that helps to recover) or that a workflow is complete (a title, a summary and
// next steps). Errors go to standard error, so that standard output stays parseable; completion
// reports go to standard output. The reporter remembers the last report of each kind, so that
// the front end can turn a reported error into a non-zero exit and tests can read what was said.
#pragma once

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

// Prints the error on standard error (styled when it is a terminal) and remembers it.
void emit_error(const std::string& type, const std::string& message, const std::string& recovery_cmd);

// Prints the completion report on standard output (styled when it is a terminal) and remembers it.
void emit_complete(const std::string& title, const std::string& summary, const std::vector<std::string>& next_steps);

// The reports made since the last reset_reports(): the last one of each kind, and how many errors.
const std::optional<ErrorReport>& last_error() noexcept;
const std::optional<CompletionReport>& last_completion() noexcept;
int error_count() noexcept;

// Forgets every report (the front end calls it before it runs a command).
void reset_reports() noexcept;

}  // namespace quorvel::core::emit

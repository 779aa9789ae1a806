// One named logger per module ("quorvel.core.state", ...). Warnings and above go to stderr as
// "LEVEL:name:message", one record a line: control characters and line ends are escaped
// (escape_terminal_line). Tests capture every level with LogCapture, each message as it was logged.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::log {

enum class Level { debug, info, warning, error };

// The level word as it is printed: DEBUG, INFO, WARNING, ERROR.
std::string_view level_name(Level level) noexcept;

class Logger {
 public:
  explicit Logger(std::string name);
  const std::string& name() const noexcept { return name_; }
  void debug(std::string_view message) const;
  void info(std::string_view message) const;
  void warning(std::string_view message) const;
  void error(std::string_view message) const;
  void log(Level level, std::string_view message) const;

 private:
  std::string name_;
};

// The module's logger; the same object for the same name.
const Logger& get_logger(std::string_view name);

struct Record {
  Level level;
  std::string logger;
  std::string message;
};

// Records every message of every logger while it lives (all levels). Not thread-safe with
// respect to other captures; tests use one at a time.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<Record>& records() const;
  // Messages of one level (and, when given, one logger), in order.
  std::vector<std::string> messages(Level level, std::string_view logger = "") const;
  void clear();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The least level written to stderr (default: warning).
void set_stderr_level(Level level);

}  // namespace quorvel::log

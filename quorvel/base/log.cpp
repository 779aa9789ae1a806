/*
 * Routes every module's log records through spdlog. Each named Logger forwards to a spdlog logger
 * of the same name, made on first use, and all of these write into one fan-out sink. The fan-out
 * holds the stderr sink from the start, which prints warnings and above until set_stderr_level
 * changes that, and each live LogCapture adds a sink of its own. One registry, whose two
 * name-keyed maps are guarded by one mutex, holds the fan-out, the stderr sink and those maps.
 */
#include "quorvel/base/log.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <map>
#include <mutex>

#include "quorvel/base/text.hpp"

namespace quorvel::log {
namespace {

// The return after the switch covers a value outside the four enumerators.
spdlog::level::level_enum to_spd(Level level) {
  switch (level) {
    case Level::debug:
      return spdlog::level::debug;
    case Level::info:
      return spdlog::level::info;
    case Level::warning:
      return spdlog::level::warn;
    case Level::error:
      return spdlog::level::err;
  }
  return spdlog::level::err;
}

// Level has four values, so trace folds into debug, and critical, off and anything else past warn
// fold into error.
Level from_spd(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
      return Level::debug;
    case spdlog::level::info:
      return Level::info;
    case spdlog::level::warn:
      return Level::warning;
    default:
      return Level::error;
  }
}

// Writes "LEVEL:name:message" with the level words of the rest of the system, one record a line.
// A message quotes values from state files and answers, which a cloned repository chooses:
// escaped as every line for people is, so that none retitles or recolours the terminal, and its
// line ends too, so that none prints a line that passes for another record.
class StderrSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  // The level word comes back through from_spd, so spdlog's own level names never appear; the
  // whole line goes out in one fwrite while base_sink holds its mutex.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string line(level_name(from_spd(msg.level)));
    line += ':';
    line += escape_terminal_line(std::string_view(msg.logger_name.data(), msg.logger_name.size()));
    line += ':';
    line += escape_terminal_line(std::string_view(msg.payload.data(), msg.payload.size()));
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  void flush_() override { std::fflush(stderr); }
};

// Keeps the logger name and payload as logged, without escaping, so tests compare the exact text.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<Record> records;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    records.push_back({from_spd(msg.level), std::string(msg.logger_name.data(), msg.logger_name.size()),
                       std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}
};

struct Registry {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> fanout = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::shared_ptr<StderrSink> stderr_sink = std::make_shared<StderrSink>();
  // Loggers sit behind unique_ptr so that the references get_logger hands out stay valid as the
  // map grows; std::less<> lets find take a string_view without building a string.
  std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> backends;

  Registry() {
    stderr_sink->set_level(spdlog::level::warn);
    fanout->add_sink(stderr_sink);
  }
};

Registry& registry() {
  static Registry* instance = new Registry();  // lives until exit, used from static destructors
  return *instance;
}

// Makes the spdlog logger for a name on its first use, at trace, so every record reaches the
// fan-out and each sink's own level decides what it keeps. Entries are never erased, so the
// returned reference stays valid.
spdlog::logger& backend(const std::string& name) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.backends.find(name);
  if (it == reg.backends.end()) {
    auto logger = std::make_shared<spdlog::logger>(name, reg.fanout);
    logger->set_level(spdlog::level::trace);
    it = reg.backends.emplace(name, std::move(logger)).first;
  }
  return *it->second;
}

}  // namespace

std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return "INFO";
    case Level::warning:
      return "WARNING";
    case Level::error:
      return "ERROR";
  }
  return "ERROR";
}

Logger::Logger(std::string name) : name_(std::move(name)) {}

void Logger::log(Level level, std::string_view message) const {
  // Each call looks up the backend under the registry mutex; the Logger itself holds only its
  // name.
  backend(name_).log(to_spd(level), std::string_view(message));
}
void Logger::debug(std::string_view message) const { log(Level::debug, message); }
void Logger::info(std::string_view message) const { log(Level::info, message); }
void Logger::warning(std::string_view message) const { log(Level::warning, message); }
void Logger::error(std::string_view message) const { log(Level::error, message); }

const Logger& get_logger(std::string_view name) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.loggers.find(name);
  if (it == reg.loggers.end()) {
    it = reg.loggers.emplace(std::string(name), std::make_unique<Logger>(std::string(name))).first;
  }
  return *it->second;
}

struct LogCapture::Impl {
  std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
};

// The sink joins the fan-out here and leaves it in the destructor, so a capture sees only records
// logged while it lives.
LogCapture::LogCapture() : impl_(std::make_unique<Impl>()) { registry().fanout->add_sink(impl_->sink); }

LogCapture::~LogCapture() { registry().fanout->remove_sink(impl_->sink); }

const std::vector<Record>& LogCapture::records() const { return impl_->sink->records; }

std::vector<std::string> LogCapture::messages(Level level, std::string_view logger) const {
  std::vector<std::string> out;
  for (const Record& r : impl_->sink->records) {
    if (r.level == level && (logger.empty() || r.logger == logger)) out.push_back(r.message);
  }
  return out;
}

void LogCapture::clear() { impl_->sink->records.clear(); }

// Changes only the stderr sink's level; capture sinks are not touched.
void set_stderr_level(Level level) { registry().stderr_sink->set_level(to_spd(level)); }

}  // namespace quorvel::log

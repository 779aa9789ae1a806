// Command-line queries: one child process of the code-index program per call.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string_view>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/process.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/wayfinder/sondex_discovery.hpp"

namespace quorvel::core::wayfinder {
namespace {

constexpr const char* PROGRAM = "bramor-sondex";
// Largest standard output read from one run of the program: past it the run ends at once (its
// process group is killed) and the query fails. Real answers stay far below it.
constexpr std::size_t MAX_OUTPUT_BYTES = std::size_t{64} << 20;
// Standard error is kept up to this many bytes; the rest is counted, and the error says so.
constexpr std::size_t MAX_ERROR_BYTES_KEPT = std::size_t{64} << 10;
constexpr const char* NOT_FOUND_MESSAGE =
    "bramor-sondex not found. Install the code-index tool with: apt-get install bramor-sondex";

// Booleans are tested first so that they never print as numbers.
std::string option_value(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_array()) {
    std::vector<std::string> parts;
    parts.reserve(value.size());
    for (const Json& item : value) parts.push_back(py_str(item));
    return join(parts, ",");
  }
  return py_str(value);
}

std::string option_name(const std::string& key) {
  std::string name = "--" + key;
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

}  // namespace

std::vector<std::string> build_command_line(const std::string& tool, const Json& args) {
  std::vector<std::string> argv = {PROGRAM, "query", tool};
  if (!args.is_object()) return argv;
  for (const auto& [key, value] : args.items()) {
    if (value.is_null()) continue;
    argv.push_back(option_name(key));
    argv.push_back(option_value(value));
  }
  return argv;
}

Json SondexDiscovery::_run_query(const std::string& tool, const Json& args, std::optional<int> timeout_arg) {
  const int limit = (timeout_arg && *timeout_arg != 0) ? *timeout_arg : timeout;
  // The program is looked up over the absolute PATH entries before the child enters the
  // project folder, and that file is run: a program of the same name inside the analysed
  // repository (reachable through "." or a relative PATH entry) is never started.
  const process::ProgramLookup lookup = process::lookup_program(PROGRAM);
  if (!lookup.path) {
    if (lookup.blocked) {
      return Json{{"success", false},
                  {"error", std::string("Command execution failed: [Errno ") + std::to_string(EACCES) + "] " +
                                std::strerror(EACCES) + ": '" + PROGRAM + "'"}};
    }
    return Json{{"success", false}, {"error", NOT_FOUND_MESSAGE}};
  }

  process::Result run;
  try {
    run = process::run(build_command_line(tool, args), {.cwd = project_path,
                                                        .timeout = std::chrono::seconds(limit),
                                                        .program = *lookup.path,
                                                        .out_limit = MAX_OUTPUT_BYTES,
                                                        .err_kept = MAX_ERROR_BYTES_KEPT});
    if (run.err_dropped > 0) {
      // Kept up to its limit, standard error may end inside a character: that partial character
      // is counted with the bytes left out rather than read as invalid UTF-8.
      const std::size_t whole = whole_characters(run.err);
      run.err_dropped += run.err.size() - whole;
      run.err.resize(whole);
    }
    if (!run.timed_out && !run.out_over_limit) {
      require_utf8(run.out, "standard output");
      require_utf8(run.err, "standard error");
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return Json{{"success", false}, {"error", "Command execution failed: " + user_message(e)}};
  }
  if (run.timed_out) {
    return Json{{"success", false}, {"error", "Command timed out after " + std::to_string(limit) + "s"}};
  }
  if (run.out_over_limit) {
    return Json{
        {"success", false},
        {"error", std::string("Output of ") + PROGRAM + " too large: more than " + std::to_string(MAX_OUTPUT_BYTES) +
                      " bytes (limit " + std::to_string(MAX_OUTPUT_BYTES >> 20) + " MiB)"}};
  }
  if (run.exit_code != 0) {
    std::string error = echo(strip(run.err), run.err_dropped);
    if (error.empty()) error = "Command failed with code " + std::to_string(run.exit_code);
    return Json{{"success", false}, {"error", error}, {"raw", run.out}};
  }
  try {
    Json data = parse_json_strict(run.out);
    return Json{{"success", true}, {"data", std::move(data)}, {"raw", run.out}};
  } catch (const JsonSyntaxError& e) {
    return Json{{"success", false}, {"error", std::string("Invalid JSON response: ") + e.what()}, {"raw", run.out}};
  }
}

}  // namespace quorvel::core::wayfinder

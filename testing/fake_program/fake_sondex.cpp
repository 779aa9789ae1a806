// A stand-in for the bramor-sondex command-line program, for tests. It answers
//   bramor-sondex query <tool> --<option> <value> ...
// from the same fixture index as the fake daemon (JSON on standard output, exit code 0), and is
// steered by environment variables:
//   FAKE_SONDEX_INDEX      fixture file {"status": {...}, "lists": {tool: [...]}, "answers":
//                          {tool: {...}}} (the fake daemon's FixtureIndex as JSON). Default: the
//                          fake daemon's sample index.
//   FAKE_SONDEX_ARGV_LOG   file to which each call appends one JSON line {"argv": [...], "cwd": ...}.
//   FAKE_SONDEX_BEHAVIOUR  one behaviour (JSON) for every call.
//   FAKE_SONDEX_SCRIPT     file holding a JSON list of behaviours, one per call in order (the
//                          count is kept in the file named like it plus ".calls"); calls past
//                          the end answer normally.
// A behaviour is a map: {} answers from the index; "answer": value prints that value;
// "stdout": text prints the text; "stdout_bytes": [n, ...] prints raw bytes; "stderr": text;
// "exit": code; "hang": true sleeps until killed; "sleep": seconds sleeps that long first;
// "close_output": true closes standard output and standard error before anything else.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/fake_daemon/fake_daemon.hpp"

using Json = nlohmann::ordered_json;

namespace {

const std::set<std::string>& known_tools() {
  static const std::set<std::string> tools = {
      "index_status",       "list_files",
      "search_symbols",     "get_file_symbols",
      "get_components",     "get_dependencies",
      "get_api_endpoints",  "get_callers",
      "get_references",     "analyze_impact",
      "get_type_hierarchy", "get_tests_for",
      "get_code_for_test",  "find_circular_dependencies",
      "get_dead_code",      "get_hotspots",
      "search_code",        "get_related_files",
      "get_file_imports",
  };
  return tools;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

quorvel::testing::FixtureIndex load_index() {
  const char* path = std::getenv("FAKE_SONDEX_INDEX");
  if (!path || !*path) return quorvel::testing::FixtureIndex::sample();
  const Json file = Json::parse(read_file(path));
  quorvel::testing::FixtureIndex index;
  index.status = file.value("status", Json::object());
  const Json lists = file.value("lists", Json::object());
  const Json answers = file.value("answers", Json::object());
  for (const auto& [tool, items] : lists.items()) index.lists[tool] = items;
  for (const auto& [tool, answer] : answers.items()) index.answers[tool] = answer;
  return index;
}

// The command line carries only texts; the daemon's arguments are typed. Turn each value back
// into what the discovery layer would have sent the daemon.
Json typed_value(const std::string& key, const std::string& text) {
  if (key == "kinds" || key == "relationship_types") {
    Json list = Json::array();
    std::size_t start = 0;
    while (!text.empty()) {
      const std::size_t comma = text.find(',', start);
      list.push_back(text.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return list;
  }
  if (text == "true") return true;
  if (text == "false") return false;
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() < 18) {
    return std::stoll(text);
  }
  return text;
}

void log_call(int argc, char** argv) {
  const char* log_path = std::getenv("FAKE_SONDEX_ARGV_LOG");
  if (!log_path || !*log_path) return;
  Json entry = {{"argv", Json::array()}, {"cwd", std::filesystem::current_path().string()}};
  for (int i = 0; i < argc; ++i) entry["argv"].push_back(argv[i]);
  std::ofstream out(log_path, std::ios::app);
  out << entry.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
}

Json behaviour_for_this_call() {
  if (const char* one = std::getenv("FAKE_SONDEX_BEHAVIOUR"); one && *one) return Json::parse(one);
  const char* script = std::getenv("FAKE_SONDEX_SCRIPT");
  if (!script || !*script) return Json::object();
  const std::string counter = std::string(script) + ".calls";
  long calls = 0;
  if (std::filesystem::exists(counter)) calls = std::stol(read_file(counter));
  std::ofstream(counter, std::ios::trunc) << (calls + 1);
  const Json steps = Json::parse(read_file(script));
  if (calls < static_cast<long>(steps.size())) return steps[static_cast<std::size_t>(calls)];
  return Json::object();
}

}  // namespace

int main(int argc, char** argv) {
  log_call(argc, argv);
  try {
    if (argc < 3 || std::string(argv[1]) != "query") {
      std::cerr << "usage: bramor-sondex query <tool> [--option value ...]\n";
      return 2;
    }
    std::string tool = argv[2];
    for (char& c : tool) {
      if (c == '-') c = '_';
    }
    Json args = Json::object();
    for (int i = 3; i < argc; i += 2) {
      std::string option = argv[i];
      if (option.rfind("--", 0) != 0 || i + 1 >= argc) {
        std::cerr << "error: bad option " << option << "\n";
        return 2;
      }
      std::string key = option.substr(2);
      for (char& c : key) {
        if (c == '-') c = '_';
      }
      args[key] = typed_value(key, argv[i + 1]);
    }

    const Json behaviour = behaviour_for_this_call();
    if (behaviour.value("close_output", false)) {
      std::fclose(stdout);
      std::fclose(stderr);
    }
    if (behaviour.contains("sleep")) std::this_thread::sleep_for(std::chrono::seconds(behaviour["sleep"].get<int>()));
    if (behaviour.value("hang", false)) {
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
    }
    if (behaviour.contains("stderr")) std::cerr << behaviour["stderr"].get<std::string>() << std::flush;
    if (behaviour.contains("stdout")) {
      std::cout << behaviour["stdout"].get<std::string>();
    } else if (behaviour.contains("stdout_bytes")) {
      for (const Json& b : behaviour["stdout_bytes"]) std::cout.put(static_cast<char>(b.get<int>()));
    } else if (behaviour.contains("answer")) {
      std::cout << behaviour["answer"].dump() << "\n";
    } else if (!behaviour.contains("exit")) {
      if (!known_tools().count(tool)) {
        std::cerr << "error: Unknown tool: " << argv[2] << "\n";
        return 2;
      }
      const Json request = {
          {"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", args}}}};
      std::cout << quorvel::testing::fixture_answer(load_index(), request).dump() << "\n";
    }
    std::cout.flush();
    return behaviour.value("exit", 0);
  } catch (const std::exception& e) {
    std::cerr << "fake bramor-sondex: " << e.what() << "\n";
    return 70;
  }
}

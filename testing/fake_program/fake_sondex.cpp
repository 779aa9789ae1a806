// A stand-in for the bramor-sondex command-line program, for tests. It answers
//   bramor-sondex query <tool> --<option> <value> ...
// from a fixture index (JSON on standard output, exit code 0), and is steered by environment
// variables:
//   FAKE_SONDEX_INDEX      fixture file: a map from daemon tool name ("list_files") to its answer;
//                          paged tools hold their whole list under the list key and are served
//                          page by page (limit/offset, total_count, has_more). Default: built in.
//   FAKE_SONDEX_ARGV_LOG   file to which each call appends one JSON line {"argv": [...], "cwd": ...}.
//   FAKE_SONDEX_BEHAVIOUR  one behaviour (JSON) for every call.
//   FAKE_SONDEX_SCRIPT     file holding a JSON list of behaviours, one per call in order (the
//                          count is kept in the file named like it plus ".calls"); calls past
//                          the end answer normally.
// A behaviour is a map: {} answers from the index; "answer": value prints that value;
// "stdout": text prints the text; "stdout_bytes": [n, ...] prints raw bytes; "stderr": text;
// "exit": code; "hang": true sleeps until killed.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Json = nlohmann::ordered_json;

namespace {

const std::map<std::string, std::string>& paged_list_keys() {
  static const std::map<std::string, std::string> keys = {
      {"list_files", "files"},      {"search_symbols", "symbols"},    {"get_api_endpoints", "endpoints"},
      {"get_callers", "callers"},   {"get_references", "references"}, {"get_dead_code", "symbols"},
      {"get_hotspots", "hotspots"}, {"search_code", "matches"},
  };
  return keys;
}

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

const char* DEFAULT_INDEX = R"({
  "index_status": {"status": "ready", "files_indexed": 3, "symbols_indexed": 4},
  "list_files": {"files": [
    {"path": "src/app/main.cpp", "language": "cpp", "symbol_count": 1},
    {"path": "src/app/UserController.cpp", "language": "cpp", "symbol_count": 2},
    {"path": "tests/test_main.cpp", "language": "cpp", "symbol_count": 1}]},
  "search_symbols": {"symbols": [
    {"name": "main", "fqn": "main", "file": "src/app/main.cpp", "line": 3, "kind": "function"},
    {"name": "UserController", "fqn": "app::UserController", "file": "src/app/UserController.cpp", "line": 5, "kind": "class"},
    {"name": "handle", "fqn": "app::UserController::handle", "file": "src/app/UserController.cpp", "line": 9, "kind": "method"},
    {"name": "test_main", "fqn": "test_main", "file": "tests/test_main.cpp", "line": 2, "kind": "function"}]},
  "get_components": {"components": [{"name": "app"}, {"name": "tests"}]},
  "get_dependencies": {"dependencies": [{"from": "tests", "to": "app"}]}
})";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// "%" stands for any run of characters, as in the index's symbol search.
bool like(const std::string& pattern, const std::string& text, std::size_t p = 0, std::size_t t = 0) {
  if (p == pattern.size()) return t == text.size();
  if (pattern[p] == '%') {
    for (std::size_t k = t; k <= text.size(); ++k) {
      if (like(pattern, text, p + 1, k)) return true;
    }
    return false;
  }
  return t < text.size() && pattern[p] == text[t] && like(pattern, text, p + 1, t + 1);
}

std::string text_of(const Json& item, const char* key) {
  auto it = item.find(key);
  return (it != item.end() && it->is_string()) ? it->get<std::string>() : "";
}

// The few filters that tests of the scans rely on; everything else is served unfiltered.
bool keep(const std::string& tool, const Json& item, const std::map<std::string, std::string>& args) {
  auto arg = [&](const char* key) -> const std::string* {
    auto it = args.find(key);
    return it == args.end() ? nullptr : &it->second;
  };
  if (tool == "search_symbols") {
    if (auto q = arg("query"); q && !like(*q, text_of(item, "name"))) return false;
    if (auto k = arg("kind"); k && text_of(item, "kind") != *k) return false;
  }
  if (tool == "list_files") {
    if (auto p = arg("path"); p && text_of(item, "path").rfind(*p, 0) != 0) return false;
    if (auto c = arg("component"); c && text_of(item, "component") != *c) return false;
  }
  return true;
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

Json answer_from_index(const std::string& tool, const std::map<std::string, std::string>& args) {
  const char* index_path = std::getenv("FAKE_SONDEX_INDEX");
  const Json index = Json::parse(index_path && *index_path ? read_file(index_path) : std::string(DEFAULT_INDEX));
  auto paged = paged_list_keys().find(tool);
  if (paged == paged_list_keys().end()) {
    if (auto it = index.find(tool); it != index.end()) return *it;
    // Unpaged tools without a fixture answer with their arguments, so tests can see them.
    Json echo = {{"tool", tool}, {"arguments", Json::object()}};
    for (const auto& [k, v] : args) echo["arguments"][k] = v;
    return echo;
  }
  const std::string& key = paged->second;
  Json all = Json::array();
  if (auto it = index.find(tool); it != index.end() && it->contains(key)) {
    for (const Json& item : (*it)[key]) {
      if (keep(tool, item, args)) all.push_back(item);
    }
  }
  const std::size_t offset = args.count("offset") ? std::stoul(args.at("offset")) : 0;
  const std::size_t limit = args.count("limit") ? std::stoul(args.at("limit")) : all.size();
  Json page = Json::array();
  for (std::size_t i = offset; i < all.size() && i < offset + limit; ++i) page.push_back(all[i]);
  const bool has_more = offset + page.size() < all.size();
  return Json{{key, page}, {"total_count", all.size()}, {"has_more", has_more}};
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
    std::map<std::string, std::string> args;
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
      args[key] = argv[i + 1];
    }

    const Json behaviour = behaviour_for_this_call();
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
        std::cerr << "error: unknown tool " << argv[2] << "\n";
        return 2;
      }
      std::cout << answer_from_index(tool, args).dump() << "\n";
    }
    std::cout.flush();
    return behaviour.value("exit", 0);
  } catch (const std::exception& e) {
    std::cerr << "fake bramor-sondex: " << e.what() << "\n";
    return 70;
  }
}

// The fake daemon's index: a small project, or a generated list of files, and how each tool
// of the query catalogue answers from it.
#include <fnmatch.h>

#include "testing/fake_daemon/fake_daemon.hpp"

namespace quorvel::testing {
namespace {

// "%" stands for any run of characters; everything else matches itself.
bool like(std::string_view pattern, std::string_view text) {
  // A recursive matcher; an empty pattern matches only an empty text, and the comparison is
  // case-sensitive.
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '%') {
    // "%" tries every split, including taking the whole text: "%User%" matches "IUserRepository"
    // with the first "%" taking "I" and the last taking "Repository".
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (like(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  return !text.empty() && pattern.front() == text.front() && like(pattern.substr(1), text.substr(1));
}

// A missing key and a value that is not a string both give "", so an absent filter and an empty
// one act the same.
std::string text_of(const Json& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool keep_file(const Json& file, const Json& args) {
  const std::string path = text_of(file, "path");
  // rfind(prefix, 0) == 0 tests for a prefix: "src/main" keeps
  // "src/main/java/com/acme/api/UserController.java" but drops "src/test/...".
  if (const auto prefix = text_of(args, "path"); !prefix.empty() && path.rfind(prefix, 0) != 0) return false;
  if (const auto component = text_of(args, "component");
      !component.empty() && text_of(file, "component") != component) {
    return false;
  }
  if (const auto pattern = text_of(args, "pattern");
      !pattern.empty() && ::fnmatch(pattern.c_str(), path.c_str(), 0) != 0) {
    return false;
  }
  return true;
}

bool keep_symbol(const Json& symbol, const Json& args) {
  // A query takes effect only when it is a string; a query of any other type keeps every symbol.
  if (const auto it = args.find("query");
      it != args.end() && it->is_string() && !like(it->get<std::string>(), text_of(symbol, "name"))) {
    return false;
  }
  const auto kind = text_of(args, "kind");
  // An empty or missing kind keeps every symbol.
  return kind.empty() || text_of(symbol, "kind") == kind;
}

Json file(const char* path, const char* language, int symbols, const char* component) {
  return Json{{"path", path}, {"language", language}, {"symbol_count", symbols}, {"component", component}};
}

Json symbol(const char* name, const char* fqn, const char* path, int line, const char* kind) {
  return Json{{"name", name}, {"fqn", fqn}, {"file", path}, {"line", line}, {"kind", kind}};
}

}  // namespace

std::string list_key_of(const std::string& tool) {
  // get_dead_code shares the "symbols" key with search_symbols.
  static const std::map<std::string, std::string> KEYS = {
      {"list_files", "files"},      {"search_symbols", "symbols"},    {"get_api_endpoints", "endpoints"},
      {"get_callers", "callers"},   {"get_references", "references"}, {"get_dead_code", "symbols"},
      {"get_hotspots", "hotspots"}, {"search_code", "matches"}};
  const auto it = KEYS.find(tool);
  return it == KEYS.end() ? std::string() : it->second;
}

FixtureIndex FixtureIndex::sample() {
  FixtureIndex index;
  const Json files = Json::array({
      file("src/main/java/com/acme/api/UserController.java", "java", 12, "api"),
      file("src/main/java/com/acme/api/OrderController.java", "java", 9, "api"),
      file("src/main/java/com/acme/service/UserService.java", "java", 15, "service"),
      file("src/main/java/com/acme/service/IUserRepository.java", "java", 4, "service"),
      file("src/main/resources/application.yml", "yaml", 0, "config"),
      file("src/test/java/com/acme/api/UserControllerTest.java", "java", 6, "api"),
      file("scripts/migrate.py", "python", 3, "tools"),
      file("README.md", "markdown", 0, "docs"),
  });
  const Json symbols = Json::array({
      symbol("UserController", "com.acme.api.UserController", "src/main/java/com/acme/api/UserController.java", 10,
             "class"),
      symbol("getUser", "com.acme.api.UserController.getUser", "src/main/java/com/acme/api/UserController.java", 21,
             "method"),
      symbol("OrderController", "com.acme.api.OrderController", "src/main/java/com/acme/api/OrderController.java", 8,
             "class"),
      symbol("UserService", "com.acme.service.UserService", "src/main/java/com/acme/service/UserService.java", 12,
             "class"),
      symbol("IUserRepository", "com.acme.service.IUserRepository",
             "src/main/java/com/acme/service/IUserRepository.java", 5, "interface"),
      symbol("UserControllerTest", "com.acme.api.UserControllerTest",
             "src/test/java/com/acme/api/UserControllerTest.java", 9, "class"),
      symbol("migrate", "migrate.migrate", "scripts/migrate.py", 1, "function"),
  });
  // The counts come from the arrays: 8 files and 7 symbols.
  index.status =
      Json{{"status", "ready"}, {"files_indexed", files.size()}, {"symbols_indexed", symbols.size()}, {"health", "ok"}};
  index.lists["list_files"] = files;
  index.lists["search_symbols"] = symbols;
  index.lists["get_api_endpoints"] =
      Json::array({Json{{"method", "GET"}, {"path", "/users/{id}"}, {"handler", "com.acme.api.UserController.getUser"}},
                   Json{{"method", "POST"}, {"path", "/orders"}, {"handler", "com.acme.api.OrderController.create"}}});
  index.lists["get_callers"] = Json::array({Json{{"fqn", "com.acme.api.UserController.getUser"}, {"depth", 1}}});
  index.lists["get_references"] =
      Json::array({Json{{"file", "src/main/java/com/acme/api/UserController.java"}, {"line", 30}}});
  // The single dead-code entry is the same symbol as migrate in the search_symbols list.
  index.lists["get_dead_code"] =
      Json::array({symbol("migrate", "migrate.migrate", "scripts/migrate.py", 1, "function")});
  index.lists["get_hotspots"] =
      Json::array({Json{{"path", "src/main/java/com/acme/service/UserService.java"}, {"changes", 14}},
                   Json{{"path", "src/main/java/com/acme/api/UserController.java"}, {"changes", 9}}});
  index.lists["search_code"] =
      Json::array({Json{{"file", "src/main/resources/application.yml"}, {"line", 3}, {"text", "datasource:"}}});
  index.answers["get_components"] =
      Json{{"components", Json::array({Json{{"name", "api"}}, Json{{"name", "service"}}, Json{{"name", "config"}}})}};
  index.answers["get_dependencies"] = Json{{"dependencies", Json::array({Json{{"from", "api"}, {"to", "service"}}})}};
  // Holds every symbol of the project; fixture_answer narrows it by "path".
  index.answers["get_file_symbols"] = Json{{"symbols", symbols}};
  index.answers["get_file_imports"] = Json{{"internal", Json::array({"com.acme.service.UserService"})},
                                           {"external", Json::array({"org.springframework.web"})}};
  index.answers["get_related_files"] = Json{
      {"related",
       Json::array({Json{{"path", "src/test/java/com/acme/api/UserControllerTest.java"}, {"relationship", "test"}}})}};
  index.answers["get_tests_for"] = Json{{"tests", Json::array({"src/test/java/com/acme/api/UserControllerTest.java"})}};
  index.answers["get_code_for_test"] = Json{{"files", Json::array({"src/main/java/com/acme/api/UserController.java"})}};
  index.answers["analyze_impact"] =
      Json{{"affected", Json::array({"com.acme.api.UserController"})}, {"tests", Json::array()}};
  index.answers["get_type_hierarchy"] =
      Json{{"ancestors", Json::array()}, {"descendants", Json::array({"com.acme.service.UserService"})}};
  index.answers["find_circular_dependencies"] = Json{{"cycles", Json::array()}};
  return index;
}

FixtureIndex FixtureIndex::with_files(std::size_t count) {
  FixtureIndex index;
  Json files = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    // i / 100 groups the files by hundreds: i = 250 gives "src/pkg2/file250.py" with symbol_count
    // 250 % 7 = 5.
    files.push_back(Json{{"path", "src/pkg" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".py"},
                         {"language", "python"},
                         {"symbol_count", i % 7}});
  }
  // The files carry no "component", so a component filter on list_files returns none of them.
  index.status = Json{{"status", "ready"}, {"files_indexed", count}, {"symbols_indexed", 0}};
  index.lists["list_files"] = std::move(files);
  // An empty list still answers with total_count 0 and has_more false, rather than as an unknown
  // tool.
  index.lists["search_symbols"] = Json::array();
  return index;
}

Json fixture_answer(const FixtureIndex& index, const Json& request) {
  static const Json EMPTY = Json::object();
  // A missing or malformed params or arguments falls back to an empty map, so a bare request is
  // looked up as tool "" and gets an empty object.
  const Json& params = request.is_object() && request.contains("params") ? request["params"] : EMPTY;
  const std::string tool = text_of(params, "name");
  const Json& args = params.is_object() && params.contains("arguments") && params["arguments"].is_object()
                         ? params["arguments"]
                         : EMPTY;
  if (tool == "index_status") return index.status;

  if (const auto list = index.lists.find(tool); list != index.lists.end()) {
    Json kept = Json::array();
    for (const auto& item : list->second) {
      // Filtering happens before paging, so total_count counts matching items, not all of them.
      if (tool == "list_files" && !keep_file(item, args)) continue;
      if (tool == "search_symbols" && !keep_symbol(item, args)) continue;
      kept.push_back(item);
    }
    // Values that are not integers, such as strings or floats, fall back to the default.
    const auto number = [&](const char* key, std::int64_t fallback) {
      const auto it = args.find(key);
      return it != args.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
    };
    const auto total = static_cast<std::int64_t>(kept.size());
    // The offset is clamped to [0, total]: offset 10 with 8 kept items becomes 8, giving an empty
    // page with has_more false.
    const std::int64_t offset = std::clamp<std::int64_t>(number("offset", 0), 0, total);
    // A negative limit becomes 0, giving an empty page.
    const std::int64_t limit = std::max<std::int64_t>(number("limit", 500), 0);
    // With 8 kept files, offset 5 and limit 2: end = min(8, 7) = 7, the page holds items 5 and 6,
    // and has_more is true since 7 < 8.
    const std::int64_t end = std::min(total, offset + limit);
    Json page = Json::array();
    for (std::int64_t i = offset; i < end; ++i) page.push_back(std::move(kept[static_cast<std::size_t>(i)]));
    Json answer = Json::object();
    answer[list_key_of(tool)] = std::move(page);
    answer["total_count"] = total;
    answer["has_more"] = end < total;
    return answer;
  }

  if (const auto it = index.answers.find(tool); it != index.answers.end()) {
    // The symbol's "file" is compared with the argument as JSON values, so only a string path
    // equal to it keeps a symbol.
    if (tool == "get_file_symbols" && args.contains("path")) {
      Json kept = Json::array();
      for (const auto& item : it->second["symbols"]) {
        if (item["file"] == args["path"]) kept.push_back(item);
      }
      return Json{{"symbols", kept}};
    }
    return it->second;
  }
  // Unknown names give an empty object; answer_body turns unknown names into a tool error before
  // calling here, so only direct callers see this.
  return Json::object();
}

}  // namespace quorvel::testing

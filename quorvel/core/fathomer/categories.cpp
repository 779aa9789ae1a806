/*
 * Runs the category searches. Each category's patterns go to the index's class search, and the
 * results are merged with ValueSet so each fqn appears once. Each record is reduced to five
 * fields, and category_entry turns a category's records into its count, its first symbols and its
 * distinct files. Also holds the twelve-category default table and a helper that lists category
 * names.
 */
#include "quorvel/core/fathomer/categories.hpp"

#include <string>
#include <unordered_set>
#include <vector>

#include "quorvel/core/fathomer/frame.hpp"
#include "quorvel/core/wayfinder/sondex_discovery.hpp"

namespace quorvel::core::fathomer {
namespace {

constexpr std::size_t SYMBOLS_PER_CATEGORY = 50;
constexpr int CATEGORY_PAGE_SIZE = 100;

// A set of JSON values: a text by its content, anything else (null included) by its JSON
// text, so that values of other types never collide with texts.
class ValueSet {
 public:
  bool insert(const Json& value) {
    // The "s"/"j" prefix keeps the text "1" (key "s1") apart from the number 1 (key "j1").
    return keys_
        .insert(value.is_string() ? "s" + value.get_ref<const std::string&>()
                                  : "j" + value.dump(-1, ' ', false, Json::error_handler_t::replace))
        .second;
  }

 private:
  std::unordered_set<std::string> keys_;
};

Json category_entry(std::vector<Json>& records, EmptyFiles empty_files) {
  Json files = Json::array();
  ValueSet seen_files;
  for (const Json& record : records) {
    const Json& file = record["file"];
    // In drop mode, file values that are not truthy are left out of the file list only. Those
    // records still count and can still appear among the symbols.
    if (empty_files == EmptyFiles::drop && !truthy(file)) continue;
    if (seen_files.insert(file)) files.push_back(file);
  }
  Json symbols = Json::array();
  // Symbols are moved out only after the file loop has read every record's "file". The count below
  // uses records.size(), which the moves leave unchanged.
  for (std::size_t i = 0; i < records.size() && i < SYMBOLS_PER_CATEGORY; ++i) symbols.push_back(std::move(records[i]));
  Json entry = object_with_capacity(3);
  entry["count"] = records.size();
  entry["symbols"] = std::move(symbols);
  entry["files"] = std::move(files);
  return entry;
}

}  // namespace

CategorySearch _search_categories(wayfinder::SondexDiscovery& discovery, const CategoryPatterns& categories,
                                  EmptyFiles empty_files) {
  CategorySearch search;
  search.categories = object_with_capacity(categories.size());
  for (const Category& category : categories) {
    std::vector<Json> records;
    ValueSet seen_fqns;
    for (const std::string& pattern : category.patterns) {
      // Each pattern's search asks for at most 100 class symbols.
      Json result = discovery.search_symbols(pattern, {.kind = "class", .limit = CATEGORY_PAGE_SIZE});
      if (query_data(result) == nullptr) continue;
      for (Json& symbol : take_list(result, "symbols")) {
        if (!symbol.is_object()) continue;
        // A symbol without "fqn" is keyed as null, so only the first fqn-less symbol of a category
        // is kept.
        if (!seen_fqns.insert(value_or(symbol, "fqn", Json()))) continue;
        // The answer is ours to consume, so the symbol's fields are moved out of it.
        records.push_back(pick(std::move(symbol), {"name", "fqn", "file", "line", "kind"}));
      }
    }
    // Categories with no records get no entry, so the result can hold fewer names than were
    // searched.
    if (records.empty()) continue;
    search.total_symbols += static_cast<std::int64_t>(records.size());
    search.categories[category.name] = category_entry(records, empty_files);
  }
  return search;
}

Json category_names(const CategoryPatterns& categories) {
  Json names = Json::array();
  for (const Category& category : categories) names.push_back(category.name);
  return names;
}

const CategoryPatterns& CATEGORY_PATTERNS() {
  // Patterns use "%" as the wildcard. "I%" matches any class name that starts with "I".
  static const CategoryPatterns table = {
      {.name = "controllers", .patterns = {"%Controller", "%Controllers", "%Handler", "%Handlers"}},
      {.name = "services", .patterns = {"%Service", "%Services", "%Manager", "%Managers"}},
      {.name = "repositories", .patterns = {"%Repository", "%Repositories", "%Repo", "%Store", "%Dao"}},
      {.name = "models", .patterns = {"%Model", "%Entity", "%Dto", "%DTO"}},
      {.name = "utils", .patterns = {"%Util", "%Utils", "%Helper", "%Helpers"}},
      {.name = "middleware", .patterns = {"%Middleware", "%Filter", "%Interceptor"}},
      {.name = "validators", .patterns = {"%Validator", "%Validators", "%Schema"}},
      {.name = "exceptions", .patterns = {"%Exception", "%Error", "%Errors"}},
      {.name = "interfaces", .patterns = {"I%", "%Interface", "%Contract"}},
      {.name = "factories", .patterns = {"%Factory", "%Builder"}},
      {.name = "providers", .patterns = {"%Provider", "%Providers"}},
      {.name = "guards", .patterns = {"%Guard", "%Guards"}},
  };
  return table;
}

}  // namespace quorvel::core::fathomer

// The pattern-discovery scan: the codebase's own naming suffixes become categories beside the
// fixed ones, written as the pattern-discovery layout of "category-patterns.json".
#include <algorithm>
#include <filesystem>
#include <string>

#include "quorvel/base/path_text.hpp"
#include "quorvel/core/fathomer/categories.hpp"
#include "quorvel/core/fathomer/fathomer.hpp"
#include "quorvel/core/fathomer/frame.hpp"
#include "quorvel/core/fathomer/tech_stack.hpp"
#include "quorvel/core/naming/naming.hpp"

namespace quorvel::core::fathomer {
namespace {

constexpr int SYMBOL_PAGE_SIZE = 500;
constexpr std::size_t MAX_DISCOVERED_CATEGORIES = 15;

// A name that is not a text counts as absent: the name filter then skips the record, as it does
// a record that is not a map.
std::string_view name_of(const Json& symbol) {
  // A name that is missing or is not a text becomes an empty view, which the counter treats as
  // nameless.
  const Json* name = member(symbol, "name");
  return name != nullptr && name->is_string() ? std::string_view(name->get_ref<const std::string&>())
                                              : std::string_view();
}

}  // namespace

Json _detect_component_patterns(const Json& symbols) {
  naming::ComponentPatternCounter counter(naming::SCAN_LIMITS);
  if (symbols.is_array()) {
    // A value that is not a list adds nothing, so the summary is that of an empty list.
    for (const Json& symbol : symbols) counter.add(name_of(symbol));
  }
  return counter.summary();
}

Json category_patterns_scan(const std::filesystem::path& project_path, const std::filesystem::path& data_dir,
                            const SondexMode& mode, const DaemonClientFactory& daemon_client_factory) {
  ScanFrame frame(project_path, data_dir, mode, daemon_client_factory);
  // When the index is not ready, the gate answer is returned and nothing is written.
  if (!is_ready(frame.discovery.check_availability())) return gate_answer();

  // The naming habits of every class, interface and type, repeats included.
  Json all_symbols = Json::array();
  for (const std::string_view kind : naming::PATTERN_SYMBOL_KINDS) {
    // Each kind in PATTERN_SYMBOL_KINDS contributes at most 500 symbols.
    Json result = frame.discovery.search_symbols("%", {.kind = std::string(kind), .limit = SYMBOL_PAGE_SIZE});
    for (Json& symbol : take_list(result, "symbols")) all_symbols.push_back(std::move(symbol));
  }
  Json patterns = _detect_component_patterns(all_symbols);
  // The merged symbol list is released once it has been summarized, since it is no longer needed.
  all_symbols = Json();

  Json files_result = frame.discovery.list_files();
  Json file_patterns = _detect_file_extension_patterns(take_list(files_result, "files"));

  // The table is copied so discovered categories can be appended without changing the shared
  // table.
  CategoryPatterns categories = CATEGORY_PATTERNS();
  Json discovered_names = Json::array();
  const Json& suffixes = patterns["suffixes"];
  // At most 15 suffixes become categories, taken in the order the summary lists them.
  for (std::size_t i = 0; i < suffixes.size() && i < MAX_DISCOVERED_CATEGORIES; ++i) {
    const std::string& suffix = suffixes[i].get_ref<const std::string&>();
    // Lowering can merge suffixes. "Dto" and "DTO" both give "discovered_dto", so that name is
    // listed twice but searched only once.
    std::string name = "discovered_" + naming::unicode_lower(suffix);
    discovered_names.push_back(name);
    const bool known = std::any_of(categories.begin(), categories.end(),
                                   [&](const Category& category) { return category.name == name; });
    // A discovered category searches the single pattern "%" followed by the suffix, for example
    // "%Helper".
    if (!known) categories.push_back({.name = std::move(name), .patterns = {"%" + suffix}});
  }

  // Drop mode leaves null or empty file values out of each entry's file list.
  CategorySearch search = _search_categories(frame.discovery, categories, EmptyFiles::drop);
  Json components_result = frame.discovery.get_components();
  Json components = take_list(components_result, "components");
  Json dependencies_result = frame.discovery.get_dependencies();
  Json dependencies = take_list(dependencies_result, "dependencies");

  // Every count is taken here, because the moves below leave patterns, search.categories and
  // components emptied.
  const std::size_t patterns_discovered = patterns["suffixes"].size() + patterns["prefixes"].size();
  const std::size_t categories_found = search.categories.size();
  const std::size_t component_count = components.size();

  Json discovery = object_with_capacity(6);
  discovery["mode"] = "generic";
  // total_analyzed is copied rather than moved, since only it is read from patterns that way.
  discovery["total_symbols_analyzed"] = patterns["total_analyzed"];
  discovery["suffixes"] = std::move(patterns["suffixes"]);
  discovery["prefixes"] = std::move(patterns["prefixes"]);
  discovery["suffix_counts"] = std::move(patterns["suffix_counts"]);
  discovery["prefix_counts"] = std::move(patterns["prefix_counts"]);

  Json data = object_with_capacity(8);
  data["pattern_discovery"] = std::move(discovery);
  data["file_patterns"] = std::move(file_patterns);
  data["categories"] = std::move(search.categories);
  data["total_category_symbols"] = search.total_symbols;
  data["components"] = std::move(components);
  data["dependencies"] = std::move(dependencies);
  // Names come from the unextended default table, while the discovered names are listed separately
  // under their own key.
  data["default_patterns_searched"] = category_names(CATEGORY_PATTERNS());
  data["discovered_patterns_searched"] = std::move(discovered_names);
  const auto output = frame.output_path("category-patterns.json");
  _write_json(data, output);

  Json summary = object_with_capacity(6);
  summary["success"] = true;
  summary["patterns_discovered"] = patterns_discovered;
  summary["categories_found"] = categories_found;
  summary["total_symbols"] = search.total_symbols;
  summary["components"] = component_count;
  summary["output"] = path_text(output);
  return summary;
}

}  // namespace quorvel::core::fathomer

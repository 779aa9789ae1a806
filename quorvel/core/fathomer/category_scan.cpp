// The fixed-category scan: the twelve categories of CATEGORY_PATTERNS, written as the
// fixed-category layout of "category-patterns.json".
#include <filesystem>

#include "quorvel/base/path_text.hpp"
#include "quorvel/core/fathomer/categories.hpp"
#include "quorvel/core/fathomer/fathomer.hpp"
#include "quorvel/core/fathomer/frame.hpp"

namespace quorvel::core::fathomer {

// Gives every fixed category's symbols, files and counts, plus the index's components and
// dependencies. The result is written to "category-patterns.json" and a short summary is returned.
Json category_scan(const std::filesystem::path& project_path, const std::filesystem::path& data_dir,
                   const SondexMode& mode, const DaemonClientFactory& daemon_client_factory) {
  ScanFrame frame(project_path, data_dir, mode, daemon_client_factory);
  // When the index is not ready, the gate answer is returned and no file is written.
  if (!is_ready(frame.discovery.check_availability())) return gate_answer();

  // Keep mode lists every distinct file value, null and "" included.
  CategorySearch search = _search_categories(frame.discovery, CATEGORY_PATTERNS(), EmptyFiles::keep);
  Json dependencies_result = frame.discovery.get_dependencies();
  Json dependencies = take_list(dependencies_result, "dependencies");
  Json components_result = frame.discovery.get_components();
  Json components = take_list(components_result, "components");

  // The counts are read before search.categories and components are moved into the written data.
  const std::size_t categories_found = search.categories.size();
  const std::size_t component_count = components.size();
  Json data = object_with_capacity(5);
  data["categories"] = std::move(search.categories);
  data["total_symbols"] = search.total_symbols;
  data["components"] = std::move(components);
  data["dependencies"] = std::move(dependencies);
  // Names every searched category, including those that found nothing and have no entry under
  // "categories".
  data["patterns_searched"] = category_names(CATEGORY_PATTERNS());
  const auto output = frame.output_path("category-patterns.json");
  _write_json(data, output);

  Json summary = object_with_capacity(5);
  summary["success"] = true;
  summary["categories_found"] = categories_found;
  summary["total_symbols"] = search.total_symbols;
  summary["components"] = component_count;
  summary["output"] = path_text(output);
  return summary;
}

}  // namespace quorvel::core::fathomer

// run_test_scan: the project's test files by glob, the code that the first twenty of them
// exercise, and the test classes, into "test-audit.json".
#include <string>
#include <unordered_set>

#include "quorvel/base/path_text.hpp"
#include "quorvel/core/fathomer/audit_rules.hpp"
#include "quorvel/core/fathomer/fathomer.hpp"
#include "quorvel/core/fathomer/frame.hpp"

namespace quorvel::core::fathomer {
namespace {

// Each test file queried costs one index call; only the first 20 in listing order are mapped.
constexpr std::size_t COVERAGE_QUERIES = 20;

}  // namespace

Json run_test_scan(const std::filesystem::path& project_path, const std::filesystem::path& data_dir,
                   const SondexMode& mode, const DaemonClientFactory& daemon_client_factory) {
  ScanFrame frame(project_path, data_dir, mode, daemon_client_factory);
  if (!is_ready(frame.discovery.check_availability())) return gate_answer();

  // A file that several globs list keeps its first listing.
  Json test_files = Json::array();
  std::unordered_set<std::string> seen;
  // Each glob is listed separately, with at most 200 files per glob, so one file can come back
  // from several globs.
  for (const auto& glob : TEST_PATTERNS()) {
    Json listing = frame.discovery.list_files({.pattern = glob, .limit = 200});
    for (Json& file : take_list(listing, "files")) {
      const Json* path = member(file, "path");
      // Only a non-empty text can be asked about later; anything else is no usable path.
      if (path == nullptr || !path->is_string() || path->get_ref<const std::string&>().empty()) continue;
      // A file that is already in the set is skipped, so the language and symbol count from its
      // first listing are the ones kept.
      if (!seen.insert(path->get<std::string>()).second) continue;
      test_files.push_back(Json{{"path", *path},
                                {"language", value_or(file, "language", nullptr)},
                                {"symbol_count", value_or(file, "symbol_count", 0)}});
    }
  }

  Json coverage = Json::array();
  for (std::size_t i = 0; i < test_files.size() && i < COVERAGE_QUERIES; ++i) {
    const std::string path = test_files[i]["path"].get<std::string>();
    const Json answer = frame.discovery.get_code_for_test(path);
    // Failed queries add no mapping, so the mapping count can be below 20. A successful answer
    // without "data" is recorded with "covers": null.
    if (const Json* covers = query_data(answer)) coverage.push_back(Json{{"test_file", path}, {"covers", *covers}});
  }

  // Only symbols of kind "class" are asked for, at most 100 of them.
  Json search = frame.discovery.search_symbols("%Test%", {.kind = "class", .limit = 100});
  Json test_classes = Json::array();
  for (const Json& symbol : take_list(search, "symbols")) {
    test_classes.push_back(pick(symbol, {"name", "file", "fqn"}));
  }

  // The sizes are taken here because the lists are moved into the file's data next.
  const std::size_t files_found = test_files.size();
  const std::size_t classes_found = test_classes.size();
  const std::size_t mappings = coverage.size();
  const Json data = {{"test_files", std::move(test_files)},
                     {"total_test_files", files_found},
                     {"test_classes", std::move(test_classes)},
                     {"coverage_mapping", std::move(coverage)},
                     {"patterns_searched", TEST_PATTERNS()}};
  const auto output = frame.output_path("test-audit.json");
  _write_json(data, output);
  return Json{{"success", true},
              {"test_files_found", files_found},
              {"test_classes_found", classes_found},
              {"coverage_mappings", mappings},
              {"output", path_text(output)}};
}

}  // namespace quorvel::core::fathomer

// The scans by name: one row per scan, with the function that runs it. The front end's table
// (app/commands/scan_table.cpp) holds the same names with their summaries.
#include <algorithm>

#include "app/index/commands.hpp"
#include "app/index/result.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/core/fathomer/fathomer.hpp"

namespace vuzadureda::index {
namespace {

// Pairs a scan name with the function that turns the parsed arguments into the result map
// print_result reads.
struct ScanRow {
  std::string_view name;
  quorvel::Json (*run)(const ScanArgs& args);
};

// Built once on first call; run_scan and scan_names both read it, so each name and its function
// stay together in one row.
const std::vector<ScanRow>& scan_rows() {
  namespace fathomer = quorvel::core::fathomer;
  static const std::vector<ScanRow> rows = {
      {.name = "sondex",
       .run = [](const ScanArgs& a) { return fathomer::sondex_scan(a.project_path, a.data_dir, a.mode); }},
      {.name = "category",
       .run = [](const ScanArgs& a) { return fathomer::category_scan(a.project_path, a.data_dir, a.mode); }},
      {.name = "category-patterns",
       .run = [](const ScanArgs& a) { return fathomer::category_patterns_scan(a.project_path, a.data_dir, a.mode); }},
      {.name = "deep-dive",
       .run =
           [](const ScanArgs& a) {
             // deep_dive_scan's result goes through to_dict to give the Json that every row must
             // return.
             return fathomer::deep_dive_scan(a.project_path, a.data_dir, a.files, a.fqns, a.mode).to_dict();
           }},
      {.name = "config",
       .run = [](const ScanArgs& a) { return fathomer::config_scan(a.project_path, a.data_dir, a.mode); }},
      {.name = "tests",
       .run = [](const ScanArgs& a) { return fathomer::run_test_scan(a.project_path, a.data_dir, a.mode); }},
      {.name = "quality",
       .run = [](const ScanArgs& a) { return fathomer::quality_scan(a.project_path, a.data_dir, a.mode); }},
  };
  return rows;
}

}  // namespace

int run_scan(const ScanArgs& args) {
  const auto& rows = scan_rows();
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const ScanRow& r) { return r.name == args.name; });
  if (row == rows.end()) return 2;  // unreachable: the front end's parser checked the name
  // With ErrorEcho::none, a failed scan's error appears only inside the printed map, not on
  // standard error; the exit code is then 1.
  return print_result(row->run(args), ErrorEcho::none);
}

// Names in row order, which Entry::scan_names hands to the front end.
std::vector<std::string_view> scan_names() {
  std::vector<std::string_view> names;
  for (const ScanRow& row : scan_rows()) names.push_back(row.name);
  return names;
}

}  // namespace vuzadureda::index

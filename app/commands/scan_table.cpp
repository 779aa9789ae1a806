#include "app/commands/scan.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/core/fathomer/fathomer.hpp"

namespace vuzadureda {

const std::vector<Scan>& scan_table() {
  namespace fathomer = quorvel::core::fathomer;
  // One row per scan.
  static const std::vector<Scan> table = {
      {.name = "sondex",
       .summary = "Index status, file manifest and technology stack (sondex-status.json, file-manifest.json, "
                  "tech-stack.json)",
       .run = [](const ScanArgs& a) { return fathomer::sondex_scan(a.project_path, a.data_dir, a.mode); }},
      {.name = "category",
       .summary = "Classes sorted into the twelve fixed categories (category-patterns.json)",
       .run = [](const ScanArgs& a) { return fathomer::category_scan(a.project_path, a.data_dir, a.mode); }},
      {.name = "category-patterns",
       .summary = "The codebase's naming patterns, and classes sorted into the fixed and the discovered categories "
                  "(category-patterns.json)",
       .run = [](const ScanArgs& a) { return fathomer::category_patterns_scan(a.project_path, a.data_dir, a.mode); }},
  };
  return table;
}

}  // namespace vuzadureda

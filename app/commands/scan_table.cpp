/*
 * Holds the front end's list of scans with the summaries that scan's --help footer shows. Its
 * names must match the library's scan rows, since the parser accepts only these names and the
 * library looks each one up again.
 */
#include "app/commands/scan.hpp"

namespace vuzadureda {

const std::vector<Scan>& scan_table() {
  // One row per scan.
  static const std::vector<Scan> table = {
      {.name = "sondex",
       .summary = "Index status, file manifest and technology stack (sondex-status.json, file-manifest.json, "
                  "tech-stack.json)"},
      {.name = "category", .summary = "Classes sorted into the twelve fixed categories (category-patterns.json)"},
      {.name = "category-patterns",
       .summary = "The codebase's naming patterns, and classes sorted into the fixed and the discovered categories "
                  "(category-patterns.json)"},
      {.name = "deep-dive",
       .summary = "Chosen files (--file) and symbols (--fqn) in depth, merged into deep-dive-patterns.json under a "
                  "lock file"},
      {.name = "config",
       .summary = "Configuration files by kind and where the code reads configuration (config-analysis.json)"},
      {.name = "tests",
       .summary = "Test files, test classes and the code the first 20 test files cover (test-audit.json)"},
      {.name = "quality",
       .summary = "Dependency cycles, dead code and hotspots, with a quality score and grade (quality-gates.json)"},
  };
  // A function-local static built once on first call; the returned reference stays valid for the
  // rest of the process.
  return table;
}

}  // namespace vuzadureda

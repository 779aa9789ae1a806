// The scans that `vuzadureda scan NAME` offers: one row per scan, with the summary --help lists.
// The scans themselves run from the code-index commands' library (app/index/scans.cpp), which
// holds the same names. The command stands in for the analysis prompts' script step, which calls
// the scans directly.
#pragma once

#include <string_view>
#include <vector>

namespace vuzadureda {

struct Scan {
  std::string_view name;
  std::string_view summary;
};

// Every scan, in the order --help lists them.
const std::vector<Scan>& scan_table();

}  // namespace vuzadureda

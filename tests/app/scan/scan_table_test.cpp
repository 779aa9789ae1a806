// The front end lists the scans in --help from its own table, and the code-index commands' library
// runs them from another: both must name the same scans, in the same order.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "app/commands/scan.hpp"
#include "app/index/entry.hpp"

TEST(ScanTable, TheFrontEndOffersExactlyTheScansTheLibraryRuns) {
  std::vector<std::string_view> offered;
  for (const vuzadureda::Scan& scan : vuzadureda::scan_table()) offered.push_back(scan.name);
  EXPECT_EQ(offered, vuzadureda_index_entry()->scan_names());
}

// The library's commands, behind its one exported entry (entry.hpp).
#pragma once

#include "app/index/entry.hpp"

namespace vuzadureda::index {

int run_scan(const ScanArgs& args);
int run_enumerate_index(const EnumerateArgs& args);
std::vector<std::string_view> scan_names();

}  // namespace vuzadureda::index

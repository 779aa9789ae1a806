// The scans that `vuzadureda scan NAME` runs: one row per scan, with the function that runs it.
// The command stands in for the analysis prompts' script step, which calls the scans directly.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/base/json_fwd.hpp"

namespace vuzadureda {

// What the command line gives every scan.
struct ScanArgs {
  std::filesystem::path project_path;
  std::filesystem::path data_dir;
  std::string mode;
  // The deep dive's files and fully qualified names, in the order given (repeatable options).
  std::vector<std::string> files;
  std::vector<std::string> fqns;
};

struct Scan {
  std::string_view name;
  std::string_view summary;
  // Runs the scan and returns its answer map ("success" first).
  quorvel::Json (*run)(const ScanArgs& args);
};

// Every scan, in the order --help lists them.
const std::vector<Scan>& scan_table();

}  // namespace vuzadureda

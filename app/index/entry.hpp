// The code-index commands (`scan`, `enumerate-index`) run from libvuzadureda_index.so, which the
// front end loads on their first use (app/commands/index_entry.hpp): every other command then
// starts without the code-index libraries and ICU. The front end keeps the options, so --help
// lists them without loading anything; it hands the parsed values over in these records. Both
// sides are built from one tree, so the records need no version of their own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vuzadureda::index {

// What the command line gives every scan.
struct ScanArgs {
  std::string name;
  std::filesystem::path project_path;
  std::filesystem::path data_dir;
  std::string mode;
  // The deep dive's files and fully qualified names, in the order given (repeatable options).
  std::vector<std::string> files;
  std::vector<std::string> fqns;
};

struct EnumerateArgs {
  // The repository whose daemon is asked; none: the git repository around the current folder.
  std::optional<std::filesystem::path> repo_root;
};

// The library's commands. Each prints its result map on standard output and returns the exit
// code: 0 when the map's "success" is true, else 1. Raises what the analyses raise.
struct Entry {
  int (*scan)(const ScanArgs& args);
  int (*enumerate_index)(const EnumerateArgs& args);
  // The scans `scan` runs, in table order (the front end's own table, which --help lists, must
  // name the same ones).
  std::vector<std::string_view> (*scan_names)();
};

// The library's file name and the one symbol the front end looks up in it.
inline constexpr const char* LIBRARY_FILE = "libvuzadureda_index.so";
inline constexpr const char* ENTRY_SYMBOL = "vuzadureda_index_entry";

}  // namespace vuzadureda::index

extern "C" const vuzadureda::index::Entry* vuzadureda_index_entry();

// Shared fixtures of the scan tests: the discovery layer's fixture (a fresh folder, the fake
// program first on PATH) plus an index the fake program answers from, and readers for the data
// folder.
#pragma once

#include <set>
#include <string>

#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/fathomer/fathomer.hpp"
#include "tests/quorvel/core/wayfinder/wayfinder_test_support.hpp"

namespace quorvel::core::fathomer::testing {

namespace fs = std::filesystem;
using wayfinder::testing::WayfinderTest;

inline Json symbol(const std::string& name, const Json& fqn, const Json& file, int line = 1,
                   const std::string& kind = "class") {
  return Json{{"name", name}, {"fqn", fqn}, {"file", file}, {"line", line}, {"kind", kind}};
}

class ScanTest : public WayfinderTest {
 protected:
  // The fake program answers from an index with this status and these lists and answers.
  void index(const Json& status, const Json& lists, const Json& answers = Json::object()) {
    program_index(Json{{"status", status}, {"lists", lists}, {"answers", answers}});
  }
  // A ready index of `files` indexed files.
  static Json ready(int files = 3, int symbols = 5) {
    return Json{{"status", "ready"}, {"files_indexed", files}, {"symbols_indexed", symbols}};
  }

  // The names in a folder; empty when it does not exist.
  static std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }
  static std::string read(const fs::path& path) { return read_file(path); }
  static Json read_json(const fs::path& path) { return Json::parse(read_file(path)); }

  fs::path data_ = tmp_ / "data";
};

}  // namespace quorvel::core::fathomer::testing

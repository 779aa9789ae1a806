/*
 * Records every entry under a folder as a sorted map from relative path to a kind-tagged content
 * string. Two such maps are then compared in a single merged pass.
 */
#include "testing/kit/snapshot.hpp"

#include "quorvel/base/file_reader.hpp"

namespace quorvel::testing {
namespace fs = std::filesystem;

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    // The symlink test comes first because is_regular_file follows links, so a link to a file
    // would otherwise record the target's bytes.
    if (entry.is_symlink()) {
      entries[name] = "link:" + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      entries[name] = "file:" + read_file(entry.path());
    } else {
      // Folders land here, so an added or removed empty folder still shows as a change.
      entries[name] = "other";
    }
  }
  return entries;
}

std::vector<std::string> changed_entries(const std::map<std::string, std::string>& before,
                                         const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  auto b = before.begin();
  auto a = after.begin();
  while (b != before.end() || a != after.end()) {
    // Both maps are sorted, so the smaller key is the one missing from the other side: before
    // {a,c} and after {b,c} with equal c give [a, b].
    if (a == after.end() || (b != before.end() && b->first < a->first)) {
      changed.push_back((b++)->first);
    } else if (b == before.end() || a->first < b->first) {
      changed.push_back((a++)->first);
    } else {
      if (b->second != a->second) changed.push_back(b->first);
      ++b;
      ++a;
    }
  }
  return changed;
}

}  // namespace quorvel::testing

// What lies under a folder, to tell what a command changed there.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quorvel::testing {

// Every entry under `root` (relative path) with its kind and content: "file:<bytes>",
// "link:<target>" (a symlink is not followed) or "other".
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

// The entries that differ between two snapshots, added and removed ones included, in order.
std::vector<std::string> changed_entries(const std::map<std::string, std::string>& before,
                                         const std::map<std::string, std::string>& after);

}  // namespace quorvel::testing

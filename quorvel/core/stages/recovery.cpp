/*
 * Turns a feature folder argument into the text of its state file path without touching the
 * filesystem.
 */
#include "quorvel/base/text.hpp"
#include "quorvel/core/constants/constants.hpp"
#include "quorvel/core/stages/stages.hpp"

namespace quorvel::core::stages {

std::string _build_state_path(const std::optional<std::string>& feature_dir) {
  const std::string specs(constants::SPECS_DIR);
  if (!feature_dir || feature_dir->empty()) return constants::feature_state_file_text(specs + "/<feature-dir>");
  const std::string& dir = *feature_dir;
  // A leading slash, two leading backslashes, or a colon at index 1 counts as absolute. So "/x"
  // and "C:x" are kept as given, while "x" becomes "specs/x".
  const bool is_absolute = starts_with(dir, "/") || starts_with(dir, "\\\\") || (dir.size() > 1 && dir[1] == ':');
  if (is_absolute || starts_with(dir, specs + "/") || starts_with(dir, specs + "\\")) {
    return constants::feature_state_file_text(dir);
  }
  return constants::feature_state_file_text(specs + "/" + dir);
}

}  // namespace quorvel::core::stages

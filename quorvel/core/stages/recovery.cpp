#include "quorvel/base/text.hpp"
#include "quorvel/core/constants/constants.hpp"
#include "quorvel/core/stages/stages.hpp"

namespace quorvel::core::stages {
namespace {

bool plain_shell_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '/' || c == '-';
}

}  // namespace

std::string _build_state_path(const std::optional<std::string>& feature_dir) {
  const std::string specs(constants::SPECS_DIR);
  if (!feature_dir || feature_dir->empty()) return constants::feature_state_file_text(specs + "/<feature-dir>");
  const std::string& dir = *feature_dir;
  const bool is_absolute = starts_with(dir, "/") || starts_with(dir, "\\\\") || (dir.size() > 1 && dir[1] == ':');
  if (is_absolute || starts_with(dir, specs + "/") || starts_with(dir, specs + "\\")) {
    return constants::feature_state_file_text(dir);
  }
  return constants::feature_state_file_text(specs + "/" + dir);
}

std::string shell_word(std::string_view text) {
  bool plain = !text.empty();
  for (char c : text) plain = plain && plain_shell_char(c);
  if (plain) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace quorvel::core::stages

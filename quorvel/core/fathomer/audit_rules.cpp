/*
 * Holds the glob tables of the configuration and test scans, each built once as a function-local
 * static. It also holds small pure helpers: the group key of a configuration glob, the quality
 * score with its grade, and list truncation.
 */
#include "quorvel/core/fathomer/audit_rules.hpp"

#include <algorithm>

namespace quorvel::core::fathomer {
namespace {

void erase_all(std::string& text, std::string_view part) {
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

}  // namespace

const std::vector<std::string>& CONFIG_PATTERNS() {
  static const std::vector<std::string> patterns = {
      "**/*.json", "**/*.yaml", "**/*.yml",    "**/*.toml",    "**/*.env*",
      "**/*.ini",  "**/*.cfg",  "**/*.config", "**/config/**", "**/settings/**",
  };
  return patterns;
}

const std::vector<std::string>& TEST_PATTERNS() {
  static const std::vector<std::string> patterns = {
      "**/test_*.py", "**/*_test.py",  "**/*.test.ts",   "**/*.spec.ts", "**/*.test.js",
      "**/*.spec.js", "**/*Test.java", "**/*Tests.java", "**/*Test.cs",  "**/*Tests.cs",
      "**/*_test.go", "**/*_test.rs",  "**/tests/**",    "**/test/**",   "**/__tests__/**",
  };
  return patterns;
}

std::string _config_group_key(std::string_view glob) {
  std::string key(glob);
  erase_all(key, "**/");
  erase_all(key, "/**");
  return key;
}

Json _calculate_quality_score(std::int64_t circular_deps_count, std::int64_t dead_code_count) {
  std::int64_t score = 100;
  score -= std::min<std::int64_t>(10 * circular_deps_count, 30);
  // Integer division drops partial tens. Two cycles and 45 dead symbols give 100 - 20 - 4 = 76,
  // which is grade "C".
  score -= std::min<std::int64_t>(dead_code_count / 10, 20);
  // The grade is taken from the score before the clamp below. With non-negative counts the
  // deductions total at most 50, so the score stays at or above 50.
  const char* grade = score >= 90 ? "A" : score >= 80 ? "B" : score >= 70 ? "C" : score >= 60 ? "D" : "F";
  return Json{{"score", std::max<std::int64_t>(score, 0)},
              {"grade", grade},
              {"issues", Json{{"circular_dependencies", circular_deps_count}, {"dead_code", dead_code_count}}}};
}

Json first_entries(Json list, std::size_t count) {
  // A value that is not a list, or a list of at most `count` entries, is returned unchanged.
  if (list.is_array() && list.size() > count) {
    auto& entries = list.get_ref<Json::array_t&>();
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(count), entries.end());
  }
  return list;
}

}  // namespace quorvel::core::fathomer

// Test-file names: the matcher over TEST_PATTERNS and the globs that test files follow.
#include <algorithm>
#include <array>
#include <set>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/tallyman/tallyman.hpp"

namespace quorvel::core::tallyman {

namespace {

// A glob whose only wildcard is "*", kept as the literal pieces between the stars: the name must
// start with the first piece, end with the last, and hold the others in order in between.
struct StarGlob {
  std::vector<std::string> pieces;  // one more than the number of stars

  explicit StarGlob(const std::string& glob) {
    if (glob.find_first_of("?[") != std::string_view::npos) {
      throw InvalidValueError("Test-file glob uses a wildcard other than '*': " + std::string(glob));
    }
    std::size_t start = 0;
    for (std::size_t star = glob.find('*'); star != std::string_view::npos; star = glob.find('*', start)) {
      pieces.emplace_back(glob.substr(start, star - start));
      start = star + 1;
    }
    pieces.emplace_back(glob.substr(start));
  }

  bool matches(std::string_view name) const {
    if (pieces.size() == 1) return name == pieces.front();
    const std::string& head = pieces.front();
    const std::string& tail = pieces.back();
    if (name.size() < head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return false;
    std::string_view middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
      const std::size_t at = middle.find(pieces[i]);
      if (at == std::string_view::npos) return false;
      middle.remove_prefix(at + pieces[i].size());
    }
    return true;
  }
};

// The globs grouped by the last byte a matching name must end with, so that a name is tried only
// against the few globs that can match it (a glob ending in "*" would sit in every group).
struct TestGlobs {
  std::array<std::vector<StarGlob>, 256> by_last_byte;

  explicit TestGlobs(bool fold_case) {
    for (const auto pattern : TEST_PATTERNS()) {
      const StarGlob glob(fold_case ? naming::unicode_lower(pattern) : std::string(pattern));
      const std::string& tail = glob.pieces.back();
      if (tail.empty()) {
        for (auto& group : by_last_byte) group.push_back(glob);
      } else {
        by_last_byte[static_cast<unsigned char>(tail.back())].push_back(glob);
      }
    }
  }

  bool any_matches(std::string_view name) const {
    // The empty name can only match a glob of stars alone, which sits in every group.
    const auto& group = by_last_byte[name.empty() ? 0 : static_cast<unsigned char>(name.back())];
    return std::any_of(group.begin(), group.end(), [&](const StarGlob& glob) { return glob.matches(name); });
  }
};

const TestGlobs& compiled_test_patterns(Platform platform) {
  static const TestGlobs exact(false);
  static const TestGlobs folded(true);
  return platform == Platform::windows ? folded : exact;
}

// The glob of each group that the name follows, as the seven groups of rules give them.
void add_patterns_of(std::string_view name, std::set<std::string>& patterns) {
  // Python.
  if (starts_with(name, "test_") && ends_with(name, ".py")) {
    patterns.insert("test_*.py");
  } else if (ends_with(name, "_test.py")) {
    patterns.insert("*_test.py");
  }
  // JavaScript and TypeScript: the text after the name's last dot, as it is.
  const auto after_last_dot = [&] { return std::string(name.substr(name.rfind('.') + 1)); };
  if (name.find(".test.") != std::string_view::npos) {
    patterns.insert("*.test." + after_last_dot());
  } else if (name.find(".spec.") != std::string_view::npos) {
    patterns.insert("*.spec." + after_last_dot());
  }
  // Go, Rust.
  if (ends_with(name, "_test.go")) patterns.insert("*_test.go");
  if (ends_with(name, "_test.rs")) patterns.insert("*_test.rs");
  // Java.
  if (ends_with(name, "Test.java")) {
    patterns.insert("*Test.java");
  } else if (ends_with(name, "Tests.java")) {
    patterns.insert("*Tests.java");
  } else if (ends_with(name, "Spec.java")) {
    patterns.insert("*Spec.java");
  }
  // C#.
  if (ends_with(name, "Test.cs")) {
    patterns.insert("*Test.cs");
  } else if (ends_with(name, "Tests.cs")) {
    patterns.insert("*Tests.cs");
  }
  // Ruby.
  if (ends_with(name, "_spec.rb")) {
    patterns.insert("*_spec.rb");
  } else if (ends_with(name, "_test.rb")) {
    patterns.insert("*_test.rb");
  }
}

}  // namespace

bool _is_test_file(std::string_view filename, Platform platform) {
  const TestGlobs& globs = compiled_test_patterns(platform);
  if (platform == Platform::windows) return globs.any_matches(naming::unicode_lower(filename));
  return globs.any_matches(filename);
}

std::vector<std::string> _detect_test_patterns(const std::vector<std::string>& test_files, Platform platform) {
  std::set<std::string> patterns;  // byte order of UTF-8 is code-point order
  for (const auto& path : test_files) add_patterns_of(naming::file_name(path, platform), patterns);
  return {patterns.begin(), patterns.end()};
}

}  // namespace quorvel::core::tallyman

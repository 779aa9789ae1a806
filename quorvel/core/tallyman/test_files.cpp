// Test-file names: the matcher over TEST_PATTERNS and the globs that test files follow.
#include <algorithm>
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

  explicit StarGlob(std::string_view glob) {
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
    if (name.size() < head.size() + tail.size() || !starts_with(name, head) || !ends_with(name, tail)) return false;
    std::string_view middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
      const std::size_t at = middle.find(pieces[i]);
      if (at == std::string_view::npos) return false;
      middle.remove_prefix(at + pieces[i].size());
    }
    return true;
  }
};

const std::vector<StarGlob>& compiled_test_patterns(Platform platform) {
  static const auto compile = [](bool fold_case) {
    std::vector<StarGlob> globs;
    for (const auto glob : TEST_PATTERNS()) globs.emplace_back(fold_case ? naming::unicode_lower(glob) : glob);
    return globs;
  };
  static const std::vector<StarGlob> exact = compile(false);
  static const std::vector<StarGlob> folded = compile(true);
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
  const auto& globs = compiled_test_patterns(platform);
  const auto test = [&](std::string_view name) {
    return std::any_of(globs.begin(), globs.end(), [&](const StarGlob& glob) { return glob.matches(name); });
  };
  if (platform == Platform::windows) return test(naming::unicode_lower(filename));
  return test(filename);
}

std::vector<std::string> _detect_test_patterns(const std::vector<std::string>& test_files, Platform platform) {
  std::set<std::string> patterns;  // byte order of UTF-8 is code-point order
  for (const auto& path : test_files) add_patterns_of(naming::file_name(path, platform), patterns);
  return {patterns.begin(), patterns.end()};
}

}  // namespace quorvel::core::tallyman

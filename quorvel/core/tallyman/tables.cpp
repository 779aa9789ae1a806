// The enumerator's constant tables, built on first use and never changed.
#include <algorithm>

#include "quorvel/core/tallyman/tallyman.hpp"

namespace quorvel::core::tallyman {

// A function-local static is built once on first call; C++ makes that initialisation thread-safe.
// The string_views refer to literals with static storage, so they never dangle.
const std::vector<std::pair<std::string_view, std::string_view>>& EXT_TO_LANG() {
  static const std::vector<std::pair<std::string_view, std::string_view>> table = {
      {".py", "python"},
      {".pyx", "python"},
      {".pyi", "python"},
      {".ts", "typescript"},
      {".tsx", "typescript"},
      {".js", "javascript"},
      {".jsx", "javascript"},
      {".mjs", "javascript"},
      {".go", "go"},
      {".rs", "rust"},
      {".java", "java"},
      {".kt", "kotlin"},
      {".kts", "kotlin"},
      {".scala", "scala"},
      {".cs", "csharp"},
      {".cpp", "cpp"},
      {".cc", "cpp"},
      {".cxx", "cpp"},
      {".hpp", "cpp"},
      {".h", "c"},
      {".c", "c"},
      {".rb", "ruby"},
      {".php", "php"},
      {".swift", "swift"},
      {".ex", "elixir"},
      {".exs", "elixir"},
      {".erl", "erlang"},
      {".hs", "haskell"},
      {".lua", "lua"},
      {".r", "r"},
      {".R", "r"},
      {".sh", "shell"},
      {".bash", "shell"},
      {".zsh", "shell"},
      {".sql", "sql"},
      {".vue", "vue"},
      {".svelte", "svelte"},
  };
  return table;
}

// std::less<> lets contains take a string_view without building a std::string. The match is exact
// and case-sensitive: ".JSON" is not skipped here, and since its lower-case form ".json" is not in
// EXT_TO_LANG, it still yields no language.
const std::set<std::string, std::less<>>& NON_SOURCE_EXTS() {
  static const std::set<std::string, std::less<>> table = {
      ".adoc",      ".css",  ".dockerignore", ".editorconfig", ".env", ".gif",  ".gitattributes",
      ".gitignore", ".html", ".ico",          ".jpeg",         ".jpg", ".json", ".less",
      ".lock",      ".md",   ".mod",          ".png",          ".rst", ".sass", ".scss",
      ".sum",       ".svg",  ".toml",         ".txt",          ".xml", ".yaml", ".yml",
  };
  return table;
}

// Callers lower-case a name before testing it, so "JSON" matches "json".
const std::set<std::string, std::less<>>& NON_PROGRAMMING_LANGUAGES() {
  static const std::set<std::string, std::less<>> table = {
      "css",      "dockerfile", "gitattributes", "gitignore", "html", "ini",  "json",
      "makefile", "markdown",   "properties",    "toml",      "xml",  "yaml",
  };
  return table;
}

// With no detected patterns, file_patterns takes the first five entries, "test_*.py" through
// "*.spec.ts".
const std::vector<std::string_view>& TEST_PATTERNS() {
  static const std::vector<std::string_view> table = {
      "test_*.py",   "*_test.py",  "tests.py",   "*.test.ts",  "*.spec.ts", "*.test.tsx", "*.spec.tsx",
      "*.test.js",   "*.spec.js",  "*.test.jsx", "*.spec.jsx", "*_test.go", "*_test.rs",  "*Test.java",
      "*Tests.java", "*Spec.java", "*Test.cs",   "*Tests.cs",  "*_spec.rb", "*_test.rb",
  };
  return table;
}

// A linear scan of the table, first match wins. For example, ".hpp" gives "cpp", ".h" gives "c",
// and ".md" gives none.
std::optional<std::string_view> language_of_extension(std::string_view lower_extension) {
  const auto& table = EXT_TO_LANG();
  const auto it =
      std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.first == lower_extension; });
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace quorvel::core::tallyman

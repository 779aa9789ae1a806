/*
 * Builds a stack summary from one pass over the file list, which feeds an extension counter and a
 * language counter (both in first-seen order) and, for the stack only, a per-name callback that
 * gathers build-file indicators. The languages, the primary language and the framework guesses are
 * then derived from the counters, and the two counters also appear trimmed to their top entries.
 * Malformed entries raise TypeError with their position instead of being skipped.
 */
#include "quorvel/core/fathomer/tech_stack.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/naming/naming.hpp"

namespace quorvel::core::fathomer {
namespace {

using naming::OrderedCounter;

// The `n` highest counts as a map, equal counts in first-seen order.
Json top(const OrderedCounter& counter, std::size_t n) {
  Json out = Json::object();
  for (const auto& [key, count] : counter.most_common()) {
    // Checked before each insertion, so n = 0 yields an empty map.
    if (out.size() == n) break;
    out[key] = count;
  }
  return out;
}

struct Counts {
  OrderedCounter extensions;
  OrderedCounter languages;
};

// The entry's path text; "" when absent. Anything else is a broken listing: the caller hears it.
std::string_view path_of(const Json& entry, std::size_t position) {
  // `position` is the entry's zero-based index, so an error names the broken entry.
  if (!entry.is_object()) {
    throw TypeError("File list entry " + std::to_string(position) + " is not a map: " + echo_repr(entry));
  }
  const auto it = entry.find("path");
  // An absent path gives an empty name, which has no extension, but the entry's language is still
  // counted.
  if (it == entry.end()) return {};
  if (!it->is_string()) {
    throw TypeError("File list entry " + std::to_string(position) +
                    " has a path that is not a text: " + echo_repr(*it));
  }
  // The view points into `entry`, so it is valid only while the file list is alive.
  return it->get_ref<const std::string&>();
}

// The entry's language, or empty for none (absent, null, "", or not a text).
std::string_view language_of(const Json& entry) {
  const auto it = entry.find("language");
  // An empty text also reads as none, because the caller skips empty languages.
  if (it == entry.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

const Json& as_list(const Json& files) {
  if (!files.is_array()) throw TypeError("File list is not a list: " + echo_repr(files));
  return files;
}

// Counts extensions and languages; calls `per_name(lower-cased file name)` for each entry when given.
template <typename PerName>
Counts count_files(const Json& files, PerName per_name) {
  Counts counts;
  std::size_t position = 0;
  for (const Json& entry : as_list(files)) {
    const std::string_view path = path_of(entry, position++);
    const std::string_view name = naming::file_name(path);
    if (const auto extension = naming::name_extension(name)) counts.extensions.add(*extension);
    if (const std::string_view language = language_of(entry); !language.empty()) counts.languages.add(language);
    // Called for every entry, including those without a path (an empty name).
    per_name(naming::unicode_lower(name));
  }
  return counts;
}

// The build-file indicator of a lower-cased file name, or "" when it names none.
std::string indicator_of(const std::string& name) {
  if (name == "package.json") return "package.json (Node.js)";
  // Matching uses the lower-cased name, so the .NET indicator shows that lowered name, e.g.
  // "app.csproj (.NET)", while the fixed names are shown in their usual spelling, e.g. "Cargo.toml
  // (Rust)".
  if (ends_with(name, ".csproj")) return name + " (.NET)";
  if (name == "pom.xml") return "pom.xml (Java/Maven)";
  if (name == "build.gradle") return "build.gradle (Java/Gradle)";
  if (name == "pyproject.toml" || name == "setup.py") return name + " (Python)";
  if (name == "cargo.toml") return "Cargo.toml (Rust)";
  if (name == "go.mod") return "go.mod (Go)";
  if (name == "dockerfile") return "Dockerfile (Docker)";
  return {};
}

constexpr std::size_t MAX_INDICATORS = 20;
constexpr std::size_t TOP_EXTENSIONS = 20;
constexpr std::size_t TOP_LANGUAGES = 10;

// Exact, case-sensitive names that are not programming languages.
bool is_programming_language(std::string_view name) {
  // Matching is exact, so "JSON" or "Yaml" would count as programming languages.
  static constexpr std::array<std::string_view, 5> NON_PROGRAMMING = {"json", "yaml", "markdown", "html", "css"};
  return std::find(NON_PROGRAMMING.begin(), NON_PROGRAMMING.end(), name) == NON_PROGRAMMING.end();
}

Json frameworks_of(const Counts& counts) {
  const auto has_lang = [&](const char* name) { return counts.languages.count(name) > 0; };
  const auto has_ext = [&](const char* ext) { return counts.extensions.count(ext) > 0; };
  Json backend = Json::array();
  Json frontend = Json::array();
  if (has_lang("csharp") || has_ext(".cs")) backend.push_back(".NET");
  if (has_lang("java") || has_ext(".java")) backend.push_back("Java");
  if (has_lang("python") || has_ext(".py")) backend.push_back("Python");
  if (has_lang("go") || has_ext(".go")) backend.push_back("Go");
  // The index's "typescript" language or any .tsx file means a React frontend; .ts files alone
  // count as a TypeScript backend, and never as both.
  if (has_lang("typescript") || has_ext(".tsx")) {
    frontend.push_back("TypeScript/React");
  } else if (has_ext(".ts")) {
    backend.push_back("TypeScript");
  }
  if (has_ext(".vue")) frontend.push_back("Vue.js");
  if (has_ext(".svelte")) frontend.push_back("Svelte");
  return Json{{"backend", std::move(backend)}, {"frontend", std::move(frontend)}};
}

}  // namespace

Json _extract_tech_stack(const Json& files) {
  std::vector<std::string> indicators;
  const Counts counts = count_files(files, [&](const std::string& lower_name) {
    // After 20 distinct indicators the rest are ignored; two package.json files give one
    // indicator.
    if (indicators.size() >= MAX_INDICATORS) return;
    std::string text = indicator_of(lower_name);
    if (!text.empty() && std::find(indicators.begin(), indicators.end(), text) == indicators.end()) {
      indicators.push_back(std::move(text));
    }
  });

  Json languages = Json::array();
  std::string primary = "unknown";
  std::int64_t primary_count = 0;
  for (const auto& [name, count] : counts.languages.entries()) {
    if (!is_programming_language(name)) continue;
    languages.push_back(name);
    // A strict comparison lets the first language seen win a tie. For example, python 3, go 3 and
    // json 5 give ["python", "go"] with primary "python".
    if (count > primary_count) {
      primary = name;
      primary_count = count;
    }
  }
  // When every language is a non-programming one, all of them are listed, yet the primary stays
  // "unknown".
  if (languages.empty()) {
    for (const auto& entry : counts.languages.entries()) languages.push_back(entry.first);
  }

  Json stack = Json::object();
  stack["languages"] = std::move(languages);
  stack["primary_language"] = std::move(primary);
  stack["frameworks"] = frameworks_of(counts);
  // Always an empty list.
  stack["build_tools"] = Json::array();
  stack["indicators_found"] = Json(indicators);
  stack["extension_counts"] = top(counts.extensions, TOP_EXTENSIONS);
  stack["language_counts"] = top(counts.languages, TOP_LANGUAGES);
  return stack;
}

Json _detect_file_extension_patterns(const Json& files) {
  // Counting alone, with no indicators, and it raises on malformed input just as the stack does.
  const Counts counts = count_files(files, [](const std::string&) {});
  Json patterns = Json::object();
  patterns["extensions"] = top(counts.extensions, TOP_EXTENSIONS);
  patterns["languages"] = top(counts.languages, TOP_LANGUAGES);
  return patterns;
}

}  // namespace quorvel::core::fathomer

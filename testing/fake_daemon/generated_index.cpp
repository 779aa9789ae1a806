/*
 * Builds a fixture index whose every value follows from the loop counter, so the same two counts
 * always give the same index. File records cycle through the eight file kinds, and some of them
 * get test-file names. Type-symbol names are put together from the prefix, stem and suffix tables,
 * each stepping at its own rate. The status map reports the two requested counts, and the lists
 * are stored under "list_files" and "search_symbols".
 */
#include "testing/fake_daemon/generated_index.hpp"

#include <array>
#include <string>

namespace quorvel::testing {

namespace {

// One entry per file kind; files of a kind with a null test_name are never named as tests.
struct FileKind {
  const char* extension;
  const char* language;   // nullptr: the index gives none
  const char* test_name;  // a test-file name with "#" for the number
};

constexpr std::array<FileKind, 8> FILE_KINDS = {{
    {".py", "python", "test_#.py"},
    {".ts", "typescript", "#.test.ts"},
    {".java", "java", "Item#Test.java"},
    {".go", "go", "item#_test.go"},
    {".md", "markdown", nullptr},
    {".json", "json", nullptr},
    {".tsx", "typescript", "#.spec.tsx"},
    {".rb", "ruby", "item#_spec.rb"},
}};

constexpr std::array<const char*, 8> PREFIXES = {"I", "Base", "Abstract", "Default", "User", "Order", "", "get"};
constexpr std::array<const char*, 6> STEMS = {"Account", "Invoice", "HTTPClient", "Payment", "Xml2Json", "Report"};
constexpr std::array<const char*, 8> SUFFIXES = {"Service", "Repository", "Controller", "Factory",
                                                 "Handler", "DTO",        "Impl",       "Manager"};
constexpr std::array<const char*, 3> KINDS = {"class", "interface", "type"};

std::string replace_hash(const char* pattern, std::size_t number) {
  std::string text = pattern;
  // Only the first '#' is replaced, and every non-null test_name here has exactly one; for example
  // "Item#Test.java" with 2 gives "Item2Test.java".
  text.replace(text.find('#'), 1, std::to_string(number));
  return text;
}

}  // namespace

FixtureIndex generated_index(std::size_t files, std::size_t type_symbols) {
  FixtureIndex index;
  Json file_list = Json::array();
  for (std::size_t i = 0; i < files; ++i) {
    const FileKind& kind = FILE_KINDS[i % FILE_KINDS.size()];
    // Each folder holds 500 consecutive files, so i=1234 lands in "src/module2/".
    const std::string folder = "src/module" + std::to_string(i / 500) + "/";
    // A file is a test for i ending in 0 or 1 when its kind has a test name: i=10 is ".java",
    // giving "src/module0/Item10Test.java", while i=20 is ".md" and stays "file20.md".
    const bool test = kind.test_name != nullptr && i % 10 < 2;
    Json file = Json::object();
    file["path"] = folder + (test ? replace_hash(kind.test_name, i) : "file" + std::to_string(i) + kind.extension);
    // The language is left out for i=0, 9, 18 and every other multiple of 9.
    if (i % 9 != 0 && kind.language != nullptr) file["language"] = kind.language;
    file["symbol_count"] = i % 13;
    file_list.push_back(std::move(file));
  }
  Json symbol_list = Json::array();
  for (std::size_t i = 0; i < type_symbols; ++i) {
    // The prefix changes with each i, the suffix every 3 and the stem every 8: i=9 gives
    // "Base"+"Invoice"+"Factory", and i=6 with the empty prefix gives "AccountController".
    const std::string name = std::string(PREFIXES[i % PREFIXES.size()]) + STEMS[(i / 8) % STEMS.size()] +
                             SUFFIXES[(i / 3) % SUFFIXES.size()];
    // For i=49, 99, … the fqn number is i-1, so symbol 49 shares "pkg0.T48" with symbol 48.
    const std::size_t fqn_number = i % 50 == 49 ? i - 1 : i;
    Json symbol = Json::object();
    symbol["name"] = name;
    symbol["fqn"] = "pkg" + std::to_string(fqn_number / 100) + ".T" + std::to_string(fqn_number);
    // The path uses the symbol's own index and always ".java", whatever kind the file record with
    // that index has.
    symbol["file"] = "src/module" + std::to_string(i / 500) + "/file" + std::to_string(i) + ".java";
    symbol["line"] = 1 + i % 400;
    symbol["kind"] = KINDS[i % KINDS.size()];
    symbol_list.push_back(std::move(symbol));
  }
  index.status = Json::object();
  index.status["status"] = "ready";
  index.status["files_indexed"] = files;
  index.status["symbols_indexed"] = type_symbols;
  index.status["health"] = "ok";
  index.lists["list_files"] = std::move(file_list);
  index.lists["search_symbols"] = std::move(symbol_list);
  return index;
}

}  // namespace quorvel::testing

// The file pattern summary, and the component patterns with the enumerator's limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel/base/errors.hpp"
#include "quorvel/core/tallyman/tallyman.hpp"
#include "testing/kit/error_text.hpp"

namespace {

using namespace quorvel::core::tallyman;
using quorvel::Json;

// Compared as dumped text, so the order of the five globs matters.
const char* FALLBACK = R"(["test_*.py","*_test.py","tests.py","*.test.ts","*.spec.ts"])";

Json files_of(const char* json) { return Json::parse(json); }

TEST(TallymanFilePatterns, EmptyListGivesTheFallbacks) {
  // With no files there are no extensions, the primary language is "unknown" and the fallback
  // globs stand in.
  EXPECT_EQ(_extract_file_patterns(Json::array()).dump(),
            std::string(R"({"extensions":[],"source_only":[],"languages":{"primary":"unknown","detected":[],)"
                        R"("distribution":{}},"test_patterns":)") +
                FALLBACK + R"(,"test_file_count":0})");
}

TEST(TallymanFilePatterns, ExtensionsSourceOnlyAndLanguagesFromExtensions) {
  const Json summary = _extract_file_patterns(files_of(R"([
      {"path": "A.PY"}, {"path": "lib/b.py"}, {"path": "README.md"}, {"path": "package.json"},
      {"path": ".env"}, {"path": "x/.gitignore"}, {"path": "src/Widget.TSX"}, {"path": "lib/archive.tar.gz"},
      {"path": "Makefile"}, {"path": "notes."}, {"path": "", "language": "python"}, {"language": "python"},
      {"path": null, "language": "go"}, {"path": "web/a.c"}])"));
  // Extensions are lowercased (A.PY, Widget.TSX), sorted and unique; only the last suffix counts
  // (.tar.gz gives .gz); .env, .gitignore, Makefile and the trailing-dot name give none.
  EXPECT_EQ(summary["extensions"].dump(), R"([".c",".gz",".json",".md",".py",".tsx"])");
  // source_only drops .json and .md from the extensions.
  EXPECT_EQ(summary["source_only"].dump(), R"([".c",".gz",".py",".tsx"])");
  // No entry with a path carries a language: the extensions decide.
  EXPECT_EQ(summary["languages"].dump(), R"({"primary":"python","detected":["python","typescript","c"],)"
                                         R"("distribution":{"python":2,"typescript":1,"c":1}})");
  EXPECT_EQ(summary["test_patterns"].dump(), FALLBACK);
}

TEST(TallymanFilePatterns, OneIndexLanguageDecidesTheWholeSummary) {
  Json files = Json::array();
  for (int i = 0; i < 100; ++i) files.push_back(Json{{"path", "src/f" + std::to_string(i) + ".ts"}});
  files.push_back(Json{{"path", "tool/run"}, {"language", "python"}});  // no extension, still counted
  files.push_back(Json{{"path", "tool/empty.go"}, {"language", ""}});
  // Once an entry has a non-empty index language, only such languages count: one python entry
  // outweighs 100 .ts files, and the empty language is ignored.
  EXPECT_EQ(_extract_file_patterns(files)["languages"].dump(),
            R"({"primary":"python","detected":["python"],"distribution":{"python":1}})");
}

TEST(TallymanFilePatterns, TestFilesAreCountedByPathRepeatsIncluded) {
  const Json summary = _extract_file_patterns(files_of(R"([
      {"path": "src/pkg/test_util.py", "language": "python"}, {"path": "src/pkg/test_util.py"},
      {"path": "web/Button.test.tsx"}, {"path": "src/pkg/util.py"}])"));
  // The two entries for test_util.py count twice, giving 3; patterns come out sorted.
  EXPECT_EQ(summary["test_patterns"].dump(), R"(["*.test.tsx","test_*.py"])");
  EXPECT_EQ(summary["test_file_count"], 3);

  const Json only_tests_py = _extract_file_patterns(files_of(R"([{"path": "app/tests.py"}])"));
  // tests.py counts as a test file yet produces no pattern of its own, so the fallbacks stand in.
  EXPECT_EQ(only_tests_py["test_patterns"].dump(), FALLBACK);
  EXPECT_EQ(only_tests_py["test_file_count"], 1);
}

TEST(TallymanFilePatterns, WrongShapesFail) {
  struct Row {
    const char* name;
    const char* files;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"list is a map", R"({"files": []})", R"(File list is not a list: {'files': []})"},
      {"entry is a text", R"(["src/a.py"])", "File entry is not a map: 'src/a.py'"},
      {"path is a number", R"([{"path": 7}])", R"(File entry's "path" is not a text: 7)"},
      {"path is a list", R"([{"path": ["a.py"]}])", R"(File entry's "path" is not a text: ['a.py'])"},
      {"language is a number", R"([{"path": "a.py", "language": 3}])", R"(File entry's "language" is not a text: 3)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each shape error is a TypeError whose message quotes the bad value, texts in single quotes.
    EXPECT_EQ(
        quorvel::testing::error_text<quorvel::TypeError>([&] { (void)_extract_file_patterns(Json::parse(row.files)); }),
        row.message);
  }
}

TEST(TallymanComponentPatterns, EnumeratorLimits) {
  Json symbols = Json::array();
  const std::string long_word = "Abcdefghijklmnopqrstuvwxyz";
  symbols.push_back(Json{{"name", long_word + "Service"}});
  symbols.push_back(Json{{"name", long_word + "Service"}});
  for (char c = 'A'; c < 'A' + 12; ++c) symbols.push_back(Json{{"name", std::string(1, c) + "bcdWidget"}});
  const Json summary = _extract_component_patterns(symbols);
  // The 26-letter prefix is left out; the twelve one-letter prefixes are cut to ten.
  EXPECT_EQ(summary["prefix_counts"].size(), 10u);  // no 26-letter prefix, ten of the twelve others
  EXPECT_FALSE(summary["prefix_counts"].contains(long_word));
  // Suffixes come by count: Widget 12 before Service 2.
  EXPECT_EQ(summary["suffixes"].dump(), R"(["Widget","Service"])");
  EXPECT_EQ(summary["total_analyzed"], 14);
}

}  // namespace

// The tables, the language summaries and the test-file rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel/core/tallyman/tallyman.hpp"

namespace {

using namespace quorvel::core::tallyman;
using quorvel::Json;
using Counts = std::vector<std::pair<std::string, std::int64_t>>;

// Adds each pair in the given sequence, so a row fixes the order in which keys are first counted.
// The language summaries break ties by that order. A key listed twice is passed to add twice.
OrderedCounter counter(const Counts& counts) {
  OrderedCounter out;
  for (const auto& [key, count] : counts) out.add(key, count);
  return out;
}

// Pins each table's size, so any added or removed entry fails here. It also requires that no
// extension is both mapped to a language and listed as non-source.
TEST(TallymanTables, SizesAndDisjointness) {
  EXPECT_EQ(EXT_TO_LANG().size(), 37u);
  EXPECT_EQ(NON_SOURCE_EXTS().size(), 28u);
  EXPECT_EQ(NON_PROGRAMMING_LANGUAGES().size(), 13u);
  ASSERT_EQ(TEST_PATTERNS().size(), 20u);
  for (const auto& [extension, language] : EXT_TO_LANG()) {
    EXPECT_FALSE(NON_SOURCE_EXTS().contains(extension)) << extension;
  }
  // ".h" maps to c, not cpp. An unknown extension yields nullopt rather than some placeholder
  // language.
  EXPECT_EQ(language_of_extension(".h"), "c");
  EXPECT_EQ(language_of_extension(".hpp"), "cpp");
  EXPECT_EQ(language_of_extension(".xyz"), std::nullopt);
}

// The expected summary is compared with dump() output as text, so the key order inside the summary
// (primary, detected, distribution) and the order of the languages are both checked, not just the
// values.
struct LanguageCase {
  const char* name;
  Counts counts;
  const char* summary;  // compact JSON
};

// Index names are taken as given. Non-programming names, "Markdown" among them, are dropped while
// another name remains. If only non-programming names exist, all of them stay. "Python" and
// "python" still count as two languages. Ties keep counting order: rust 2 and go 2 give primary
// rust. No names gives primary "unknown" with empty lists.
TEST(TallymanLanguages, FromIndexNames) {
  const std::vector<LanguageCase> cases = {
      {"non-programming names dropped, also case variants",
       {{"python", 3}, {"json", 10}, {"Markdown", 4}},
       R"({"primary":"python","detected":["python"],"distribution":{"python":3}})"},
      {"only non-programming names: all kept, first counted first",
       {{"json", 5}, {"yaml", 5}, {"toml", 1}},
       R"({"primary":"json","detected":["json","yaml","toml"],"distribution":{"json":5,"yaml":5,"toml":1}})"},
      {"ties in counting order",
       {{"rust", 2}, {"go", 2}},
       R"({"primary":"rust","detected":["rust","go"],"distribution":{"rust":2,"go":2}})"},
      {"case variants are two languages",
       {{"Python", 2}, {"python", 1}},
       R"({"primary":"Python","detected":["Python","python"],"distribution":{"Python":2,"python":1}})"},
      {"empty", {}, R"({"primary":"unknown","detected":[],"distribution":{}})"},
  };
  // SCOPED_TRACE attaches the row's label to any failure inside this iteration, so a failing row
  // can be told apart from the others.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(_detect_languages_from_index(counter(row.counts)).dump(), row.summary);
  }
}

// Extensions are lower-cased, mapped through EXT_TO_LANG, and the counts of one language are
// summed. For example .ts 4 + .tsx 3 = typescript 7, which outranks javascript 5, and r 2 comes
// before csharp 1. Unmapped or non-source extensions vanish. When none maps, the result equals the
// empty-input summary.
TEST(TallymanLanguages, FromExtensions) {
  const std::vector<LanguageCase> cases = {
      {"extensions of one language add up",
       {{".ts", 4}, {".js", 5}, {".tsx", 3}},
       R"({"primary":"typescript","detected":["typescript","javascript"],"distribution":{"typescript":7,"javascript":5}})"},
      {".h is c", {{".h", 2}, {".hpp", 2}}, R"({"primary":"c","detected":["c","cpp"],"distribution":{"c":2,"cpp":2}})"},
      {"upper-case extensions are looked up lower-cased",
       {{".CS", 1}, {".R", 2}},
       R"({"primary":"r","detected":["r","csharp"],"distribution":{"r":2,"csharp":1}})"},
      {"nothing maps",
       {{".md", 9}, {".json", 4}, {".xyz", 7}},
       R"({"primary":"unknown","detected":[],"distribution":{}})"},
      {"empty", {}, R"({"primary":"unknown","detected":[],"distribution":{}})"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(_detect_all_languages(counter(row.counts)).dump(), row.summary);
  }
}

// Editing one returned summary must not change what the next call returns, so the empty result
// cannot be a shared object handed out by reference.
TEST(TallymanLanguages, EachEmptySummaryIsAFreshValue) {
  Json first = _detect_all_languages(OrderedCounter{});
  first["primary"] = "changed";
  EXPECT_EQ(_detect_all_languages(OrderedCounter{})["primary"], "unknown");
}

// Each name is checked under both platforms. Only Windows matches case-insensitively
// ("Test_login.py", "login_test.PY"). The whole string is matched as a name, so a folder prefix
// ("src/test_login.py") fails on both. A trailing extra character (".pyc") also fails.
TEST(TallymanTestFiles, MatcherOnNames) {
  struct Row {
    const char* name;
    bool posix;
    bool windows;
  };
  const std::vector<Row> rows = {
      {"test_.py", true, true},        {"Test.java", true, true},           {"FooTest.java", true, true},
      {"tests.py", true, true},        {"Test_login.py", false, true},      {"login_test.PY", false, true},
      {"mytests.py", false, false},    {"src/test_login.py", false, false}, {"a.test.tsx", true, true},
      {"handler_test.go", true, true}, {"widget.spec.jsx", true, true},     {"user_spec.rb", true, true},
      {"README.md", false, false},     {"test_login.pyc", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(_is_test_file(row.name, Platform::posix), row.posix);
    EXPECT_EQ(_is_test_file(row.name, Platform::windows), row.windows);
  }
}

// Each path is cut to the part after its last separator and matched against the rules. The
// distinct patterns found are returned sorted by byte value. For example '*' (42) < 'T' (84) < '_'
// (95) < 't' (116), which puts "*Test.java" before "*_test.go" before "test_*.py". Within a group
// only the first matching rule counts, and longer suffixes are tried first. "tests.py" is a test
// file but yields no pattern.
TEST(TallymanTestFiles, PatternGroups) {
  using List = std::vector<std::string>;
  struct Row {
    const char* name;
    List paths;
    List patterns;
  };
  const std::vector<Row> rows = {
      {"repetitions collapse", {"src/test_a.py", "lib/test_b.py"}, {"test_*.py"}},
      {"several groups, sorted by character code",
       {"web/Button.test.tsx", "web/api.spec.ts", "svc/handler_test.go", "app/test_x.py", "java/FooTest.java"},
       {"*.spec.ts", "*.test.tsx", "*Test.java", "*_test.go", "test_*.py"}},
      {"first rule of a group wins", {"test_login_test.py"}, {"test_*.py"}},
      {"one name, two groups", {"test_api.test.py"}, {"*.test.py", "test_*.py"}},
      {"extension kept as written", {"Widget.test.TSX"}, {"*.test.TSX"}},
      {"nothing after the last dot", {"odd.test."}, {"*.test."}},
      {"Tests before Test", {"FooTests.java", "FooTests.cs"}, {"*Tests.cs", "*Tests.java"}},
      {".test. before .spec.", {"a.spec.test.ts"}, {"*.test.ts"}},
      {"ruby and rust", {"x_spec.rb", "y_test.rb", "z_test.rs"}, {"*_spec.rb", "*_test.rb", "*_test.rs"}},
      {"Spec.java and Test.cs", {"FooSpec.java", "FooTest.cs"}, {"*Spec.java", "*Test.cs"}},
      {"tests.py gives none", {"app/tests.py"}, {}},
      {"empty", {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(_detect_test_patterns(row.paths, Platform::posix), row.patterns);
  }
  // On Windows the file name also ends at a backslash.
  EXPECT_EQ(_detect_test_patterns({"src\\test_a.py"}, Platform::windows), List{"test_*.py"});
  // On POSIX a backslash is an ordinary character, so the name keeps its "src\" prefix and no rule
  // matches.
  EXPECT_EQ(_detect_test_patterns({"src\\test_a.py"}, Platform::posix), List{});
}

}  // namespace

/*
 * Tests the naming helpers. split_pascal_case breaks an identifier into words, extract_suffix
 * takes its last word and extract_prefix its first, each only within length limits.
 * count_component_patterns applies these to a list of symbol records and builds a summary of
 * counts and repeated patterns. ENUMERATOR_LIMITS and SCAN_LIMITS differ in the prefix length cap
 * and in how many counted entries are kept, as the cases show. OrderedCounter's ordering and the
 * path and Unicode text helpers are checked on their own.
 */
#include "quorvel/core/naming/naming.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/json.hpp"
#include "testing/kit/error_text.hpp"

namespace {

using namespace quorvel::core::naming;
using quorvel::Json;
using Words = std::vector<std::string>;

// At 26 code points it is longer than the 20 allowed for suffixes and enumerator prefixes, but
// accepted as a scan prefix, which has no upper bound.
const std::string LONG_WORD = "Abcdefghijklmnopqrstuvwxyz";  // a capitalised word of 26 letters

// One row: the input name, its expected words, its suffix and its prefix under each limit set,
// with nullopt where the word is refused.
struct NameCase {
  std::string name;
  Words words;
  std::optional<std::string> suffix;
  std::optional<std::string> enumerator_prefix;
  std::optional<std::string> scan_prefix;
};

TEST(NamingWords, SplitSuffixAndPrefixOfWorkedNames) {
  const std::nullopt_t none = std::nullopt;
  // An upper-case run before a capitalised word gives up its last capital (HTTPClient splits as
  // HTTP, Client); digits form words of their own; "." and "_" separate. A lone capital such as I,
  // O or X is taken as a prefix, but two-letter words such as IO, Ab or My are not, and a
  // one-digit last word such as "2" is no suffix. An upper-case run before "_" is dropped whole
  // (USER_ID keeps only ID).
  const std::vector<NameCase> cases = {
      {"UserService", {"User", "Service"}, "Service", "User", "User"},
      {"IUserRepository", {"I", "User", "Repository"}, "Repository", "I", "I"},
      {"HTTPClient", {"HTTP", "Client"}, "Client", "HTTP", "HTTP"},
      {"HTTPServerError", {"HTTP", "Server", "Error"}, "Error", "HTTP", "HTTP"},
      {"XMLHttpRequest", {"XML", "Http", "Request"}, "Request", "XML", "XML"},
      {"userAccountDTO", {"user", "Account", "DTO"}, "DTO", "user", "user"},
      {"parse2Json", {"parse", "2", "Json"}, "Json", "parse", "parse"},
      {"OAuth2Client", {"O", "Auth", "2", "Client"}, "Client", "O", "O"},
      {"X11Display", {"X", "11", "Display"}, "Display", "X", "X"},
      {"getHTTPResponse", {"get", "HTTP", "Response"}, "Response", "get", "get"},
      {"IOError", {"IO", "Error"}, "Error", none, none},
      {"aUser", {"a", "User"}, "User", none, none},
      {"Order2", {"Order", "2"}, none, "Order", "Order"},
      {"AbCd", {"Ab", "Cd"}, none, none, none},
      {"USER_ID", {"ID"}, none, none, none},
      {"MyHTTP_Server", {"My", "Server"}, "Server", none, none},
      {"snake_case_name", {"snake", "case", "name"}, "name", "snake", "snake"},
      {"Map.Entry", {"Map", "Entry"}, "Entry", "Map", "Map"},
      {"\xC3\x9C"
       "berService",
       {"ber", "Service"},
       "Service",
       "ber",
       "ber"},  // ÜberService
      {LONG_WORD + "Service", {LONG_WORD, "Service"}, "Service", none, LONG_WORD},
      {"Service" + LONG_WORD, {"Service", LONG_WORD}, none, "Service", "Service"},
      {"HTML5Parser", {"HTML", "5", "Parser"}, "Parser", "HTML", "HTML"},
      {"", {}, none, none, none},
      // Unicode decimal digits are words of their own, counted in code points, not bytes:
      // eleven Arabic-Indic digits are 22 bytes, yet an accepted suffix; two are no prefix.
      {"Item\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6\xD9\xA7\xD9\xA8\xD9\xA9\xD9\xA0\xD9\xA1\xD9\xA2\xD9\xA3",
       {"Item", "\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6\xD9\xA7\xD9\xA8\xD9\xA9\xD9\xA0\xD9\xA1\xD9\xA2\xD9\xA3"},
       "\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6\xD9\xA7\xD9\xA8\xD9\xA9\xD9\xA0\xD9\xA1\xD9\xA2\xD9\xA3",
       "Item",
       "Item"},
      {"\xD9\xA1\xD9\xA2Service", {"\xD9\xA1\xD9\xA2", "Service"}, "Service", none, none},
      // Upper-case runs dropped whole: before a non-ASCII letter, a non-decimal numeric (²),
      // an underscore.
      {"HTTP\xC3\x9C"
       "ber",
       {"ber"},
       none,
       none,
       none},
      {"ABC\xC2\xB2Server", {"Server"}, none, none, none},
      // A Unicode white space or punctuation ends a run like ASCII does.
      {"API\xE2\x80\x83Gateway", {"API", "Gateway"}, "Gateway", "API", "API"},
      // Bytes that are not UTF-8 only separate.
      {"User\xFFService", {"User", "Service"}, "Service", "User", "User"},
  };
  // Every row checks all four functions, so a change in splitting shows up in the suffix and
  // prefix columns too.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(split_pascal_case(row.name), row.words);
    EXPECT_EQ(extract_suffix(row.name), row.suffix);
    EXPECT_EQ(extract_prefix(row.name, ENUMERATOR_LIMITS), row.enumerator_prefix);
    EXPECT_EQ(extract_prefix(row.name, SCAN_LIMITS), row.scan_prefix);
  }
}

TEST(NamingWords, LengthBoundsAreInclusive) {
  // Suffix 3..20, prefix 3..20 for the enumerator and 3.. for the scans.
  const std::string twenty = "Abcdefghijklmnopqrst";
  const std::string twenty_one = twenty + "u";
  // "My" plus 20 letters: the 20-letter word is accepted, the 21-letter one refused, and a
  // 3-letter word is the smallest accepted.
  EXPECT_EQ(extract_suffix("My" + twenty), twenty);
  EXPECT_EQ(extract_suffix("My" + twenty_one), std::nullopt);
  EXPECT_EQ(extract_suffix("MyAbc"), "Abc");
  EXPECT_EQ(extract_prefix(twenty + "Service", ENUMERATOR_LIMITS), twenty);
  EXPECT_EQ(extract_prefix(twenty_one + "Service", ENUMERATOR_LIMITS), std::nullopt);
  EXPECT_EQ(extract_prefix(twenty_one + "Service", SCAN_LIMITS), twenty_one);
  EXPECT_EQ(extract_prefix("AbcService", ENUMERATOR_LIMITS), "Abc");
  // A one-digit first word is under the 3-code-point minimum even with no upper bound.
  EXPECT_EQ(extract_prefix("7Service", SCAN_LIMITS), std::nullopt);
}

Json names(const std::vector<std::string>& list) {
  Json symbols = Json::array();
  // Each record has the "name" key the counting reads, plus a kind.
  for (const auto& name : list) symbols.push_back(Json{{"name", name}, {"kind", "class"}});
  return symbols;
}

TEST(NamingCount, WorkedExampleIsTheSameForBothLimitSets) {
  // Xy is not analyzed, so the total is 5. Widget, a single word, adds no pattern. Service,
  // Repository and User are counted twice and so are listed; Order and I, counted once, appear
  // only in prefix_counts.
  const Json symbols = names({"UserService", "OrderService", "UserRepository", "IUserRepository", "Xy", "Widget"});
  const Json expected = Json::parse(R"({"suffixes": ["Service", "Repository"], "prefixes": ["User"],
      "suffix_counts": {"Service": 2, "Repository": 2}, "prefix_counts": {"User": 2, "Order": 1, "I": 1},
      "total_analyzed": 5})");
  for (const auto& limits : {ENUMERATOR_LIMITS, SCAN_LIMITS}) {
    const Json summary = count_component_patterns(symbols, limits);
    // Comparing dumps also checks key order, which follows first-seen order among equal counts.
    EXPECT_EQ(summary.dump(), quorvel::Json(expected).dump());
  }
}

TEST(NamingCount, NameFilterAndRepeats) {
  // The counted names are the two UserService records. The record without a name key, the null
  // name, the empty name and both names of two code points are skipped, while repeats are counted
  // each time.
  Json symbols = Json::array();
  symbols.push_back(Json{{"fqn", "a.NoName"}});
  symbols.push_back(Json{{"name", nullptr}});
  symbols.push_back(Json{{"name", ""}});
  symbols.push_back(Json{{"name", "Ab"}});
  symbols.push_back(Json{{"name",
                          "\xC3\x9C"
                          "b"}});  // two code points in three bytes
  symbols.push_back(Json{{"name", "UserService"}});
  symbols.push_back(Json{{"name", "UserService"}});
  const Json summary = count_component_patterns(symbols, ENUMERATOR_LIMITS);
  EXPECT_EQ(summary["total_analyzed"], 2);
  EXPECT_EQ(summary["suffix_counts"].dump(), R"({"Service":2})");
  EXPECT_EQ(summary["prefixes"].dump(), R"(["User"])");
}

TEST(NamingCount, CutsFollowTheLimitsAndTheTieOrder) {
  std::vector<std::string> list;
  // Each name splits into My, an Xxyz word, Kind and a last word, so the 25 names give 25 distinct
  // suffixes, each counted once.
  for (char c = 'A'; c < 'A' + 25; ++c) list.push_back(std::string("My") + c + "xyzKind" + c + "abc");
  // 25 suffixes "Aabc".."Yabc", each counted once.
  const Json once = names(list);
  const Json enumerator = count_component_patterns(once, ENUMERATOR_LIMITS);
  const Json scans = count_component_patterns(once, SCAN_LIMITS);
  // The enumerator keeps only the 20 entries seen first, Aabc to Tabc, while the scans keep all
  // 25; since no pattern is counted twice, neither summary lists any.
  ASSERT_EQ(enumerator["suffix_counts"].size(), 20U);
  EXPECT_EQ(enumerator["suffix_counts"].begin().key(), "Aabc");
  EXPECT_EQ((--enumerator["suffix_counts"].end()).key(), "Tabc");
  EXPECT_EQ(scans["suffix_counts"].size(), 25U);
  EXPECT_TRUE(enumerator["suffixes"].empty());
  EXPECT_TRUE(scans["suffixes"].empty());
  // Prefixes "MyAxyz".. are words "My" (2 letters): none. Prefix cut with distinct prefixes:
  std::vector<std::string> prefixed;
  // Four-letter first words Abcd to Ybcd give 25 distinct prefixes; the enumerator keeps 10 of
  // them and the scans 20.
  for (char c = 'A'; c < 'A' + 25; ++c) prefixed.push_back(std::string(1, c) + "bcdService");
  EXPECT_EQ(count_component_patterns(names(prefixed), ENUMERATOR_LIMITS)["prefix_counts"].size(), 10U);
  EXPECT_EQ(count_component_patterns(names(prefixed), SCAN_LIMITS)["prefix_counts"].size(), 20U);

  // A pattern counted twice after twelve counted once heads the table; the rest keep counting order.
  std::vector<std::string> later;
  // The names MyAabc to MyLabc each add a suffix once; MyTwice and OurTwice then count Twice
  // twice. Sorting by count puts Twice first even though it was seen last, and the ties keep their
  // order of first sight.
  for (char c = 'A'; c < 'A' + 12; ++c) later.push_back(std::string("My") + c + "abc");
  later.push_back("MyTwice");
  later.push_back("OurTwice");
  const Json summary = count_component_patterns(names(later), ENUMERATOR_LIMITS);
  auto it = summary["suffix_counts"].begin();
  EXPECT_EQ(it.key(), "Twice");
  EXPECT_EQ(it.value(), 2);
  EXPECT_EQ((++it).key(), "Aabc");
  EXPECT_EQ(summary["suffixes"].dump(), R"(["Twice"])");
}

TEST(NamingCount, EmptyListGivesEmptySummary) {
  // With no records, every key is still present, in a fixed order, with empty values and a total
  // of 0.
  EXPECT_EQ(count_component_patterns(Json::array(), SCAN_LIMITS).dump(),
            R"({"suffixes":[],"prefixes":[],"suffix_counts":{},"prefix_counts":{},"total_analyzed":0})");
}

TEST(NamingCount, WrongShapesFailInsteadOfCountingWrongly) {
  struct Row {
    const char* name;
    Json symbols;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"list is a map", Json::parse(R"({"name": "UserService"})"), "Symbol list is not a list: "},
      {"record is a text", Json::parse(R"(["UserService"])"), "Symbol record is not a map: 'UserService'"},
      {"name is a number", Json::parse(R"([{"name": 12345}])"), "Symbol name is not a text: 12345"},
      {"name is a list", Json::parse(R"([{"name": ["UserService"]}])"), "Symbol name is not a text: ['UserService']"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string what = quorvel::testing::error_text<quorvel::TypeError>(
        [&] { (void)count_component_patterns(row.symbols, ENUMERATOR_LIMITS); });
    // rfind at position 0 checks the message starts with the expected text; the value is shown
    // after it in the quoted form seen in these rows.
    EXPECT_EQ(what.rfind(row.message, 0), 0U) << what;
  }
}

TEST(NamingCounter, KeepsFirstSeenOrderAndSortsStably) {
  OrderedCounter counter;
  // First seen: b, a, c, d; a and c are counted twice.
  for (const char* key : {"b", "a", "c", "a", "c", "d"}) counter.add(key);
  EXPECT_EQ(counter.count("a"), 2);
  EXPECT_EQ(counter.count("zz"), 0);
  EXPECT_EQ(counter.entries().front().first, "b");
  const auto ordered = counter.most_common();
  std::vector<std::string> keys;
  for (const auto& entry : ordered) keys.push_back(entry.first);
  // most_common sorts by count, highest first, and keeps first-seen order among ties: a before c,
  // then b before d.
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "c", "b", "d"}));
}

TEST(NamingPaths, FileNameAndExtension) {
  struct Row {
    std::string path;
    Platform platform;
    std::string name;
    std::optional<std::string> extension;
  };
  const auto posix = Platform::posix;
  const auto windows = Platform::windows;
  // Under posix a backslash is an ordinary character. A trailing "/" or "/." is ignored. The
  // extension is the part from the last dot, lower-cased; a name starting with its only dot,
  // ending in a dot, or having no dot has none.
  const std::vector<Row> rows = {
      {"src/Widget.TSX", posix, "Widget.TSX", ".tsx"},
      {"lib/archive.tar.gz", posix, "archive.tar.gz", ".gz"},
      {".gitignore", posix, ".gitignore", std::nullopt},
      {"dir/Makefile", posix, "Makefile", std::nullopt},
      {"notes.", posix, "notes.", std::nullopt},
      {"a..b", posix, "a..b", ".b"},
      {"src/app/", posix, "app", std::nullopt},
      {"src/app.d/.", posix, "app.d", ".d"},
      {"src//x.py", posix, "x.py", ".py"},
      {"", posix, "", std::nullopt},
      {"/", posix, "", std::nullopt},
      {"win\\dir\\Main.CS", posix, "win\\dir\\Main.CS", ".cs"},
      {"win\\dir\\Main.CS", windows, "Main.CS", ".cs"},
      {"win\\dir.X\\Main", windows, "Main", std::nullopt},
      {"r/analysis.R", posix, "analysis.R", ".r"},
      // Unicode-aware lower-casing of the extension.
      {"doc/Plan.\xC3\x9C"
       "BER",
       posix,
       "Plan.\xC3\x9C"
       "BER",
       ".\xC3\xBC"
       "ber"},
      {"x.\xCE\x9F\xCE\xA3", posix, "x.\xCE\x9F\xCE\xA3", ".\xCE\xBF\xCF\x82"},  // ΟΣ: final sigma
  };
  // Both functions are checked on each row, so the file name and extension rules stay in step.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(file_name(row.path, row.platform), row.name);
    EXPECT_EQ(path_extension(row.path, row.platform), row.extension);
  }
}

TEST(NamingText, LowerCaseAndCodePoints) {
  EXPECT_EQ(unicode_lower("ABC.Def"), "abc.def");
  // Lower-casing can change the number of code points, so results are not assumed to keep the
  // input's length.
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");  // İ lower-cases to two code points
  EXPECT_EQ(code_point_count("\xC3\x9C"
                             "ber"),
            4U);
  // A byte that is not UTF-8 counts as one code point.
  EXPECT_EQ(code_point_count("a\xFF"), 2U);
}

}  // namespace

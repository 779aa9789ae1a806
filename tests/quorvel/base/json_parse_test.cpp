// The fast strict parse against the library's own ordered parse: the same values, kinds and
// order for every text the library accepts, the same error text for every text it refuses,
// and the depth and number limits that it lacked. Each case runs on each road by name (the
// library alone, the fast parser first), whatever the order of the tests, and padded with white
// space past FAST_PARSE_FROM on the road that the size chooses.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/fast_parse.hpp"
#include "quorvel/base/json.hpp"
#include "testing/kit/error_text.hpp"

namespace quorvel {
namespace {

// The kind of every value, in document order: the printed form alone hides 1 against 1u.
void kinds(const Json& value, std::string& out) {
  out += std::to_string(static_cast<int>(value.type()));
  if (value.is_structured()) {
    for (const auto& child : value) kinds(child, out);
  }
}

std::string library_outcome(const std::string& text) {
  try {
    const Json value = Json::parse(text);
    std::string out = value.dump(-1, ' ', false, Json::error_handler_t::strict) + " ";
    kinds(value, out);
    return out;
  } catch (const std::exception& e) {
    // The library's bracketed "[json.exception...] " prefix is never shown.
    const std::string what = e.what();
    return "error: " + what.substr(what.find("] ") + 2);
  }
}

std::string strict_outcome(const std::string& text, ParseRoute route) {
  try {
    const Json value = parse_json_strict(text, "", route);
    std::string out = value.dump(-1, ' ', false, Json::error_handler_t::strict) + " ";
    kinds(value, out);
    return out;
  } catch (const JsonSyntaxError& e) {
    return std::string("error: ") + e.what();
  }
}

std::string object_of(int keys, const std::string& extra) {
  std::string text = "{";
  for (int i = 0; i < keys; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  return text + extra + "}";
}

std::string nested(std::size_t depth, char open = '[', char close = ']', const std::string& inner = "") {
  return std::string(depth, open) + inner + std::string(depth, close);
}

// One way of parsing a case: the text as given on a road by name, or padded past the threshold.
struct Road {
  const char* name;
  ParseRoute route;
  bool padded;
  std::string text_of(const std::string& text) const {
    return padded ? text + std::string(FAST_PARSE_FROM, ' ') : text;
  }
};
const Road ROADS[] = {
    {"library only", ParseRoute::library_only, false},
    {"fast parser first", ParseRoute::fast_first, false},
    {"padded, by size", ParseRoute::by_size, true},
};

std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  return text + "1" + std::string(depth, '}');
}

TEST(ParseJsonStrict, BuildsWhatTheLibraryBuildsAndFailsWithItsTexts) {
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {"record", R"({"path": "src/a.py", "size": 120, "lines": 3.5, "tags": ["x", null, true, false], "m": {}})"},
      {"scalars at the top", R"("text")"},
      {"empty containers", R"([[], {}, [{}], {"a": []}])"},
      {"unsigned and signed integers",
       "[0, 5, -5, 9223372036854775807, 9223372036854775808, "
       "18446744073709551615, -9223372036854775808]"},
      {"integers beyond 64 bits become doubles",
       "[18446744073709551616, -9223372036854775809, 1" + std::string(30, '0') + "]"},
      {"minus zero", "[-0, -0.0, 0.0, -1e-400]"},
      {"minus zero as a member and alone", R"({"a": -0, "b": [ -0 ,0], "c":-0})"},
      {"minus zero at the top", "-0"},
      {"minus zero only inside texts", R"({"p": "v-0", "q": "a: -0", "n": 0})"},
      {"floats", "[1.5, 1e5, 1E+2, 2.5e-3, 1.7976931348623157e308, 4.9e-324, 2.4e-324, 0.1]"},
      {"escapes", R"(["\"\\\/\b\f\n\r\t", "\u00e9\u4e2d", "\ud83d\ude00", "\u0000x"])"},
      {"raw UTF-8", "[\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\"]"},
      {"repeated key keeps its first place and last value", R"({"a": 1, "b": 2, "a": {"c": 3}})"},
      {"repeated key in a large object", object_of(40, R"("k3": "late", "k39": [1])")},
      {"repeated key at the switch to the index", object_of(15, R"("k0": "late", "k15": 1, "k15": 2)")},
      {"leading byte-order mark", "\xef\xbb\xbf{\"a\": 1}"},
      {"byte-order mark and a syntax error", "\xef\xbb\xbf{\"a\": }"},
      {"byte-order mark alone", "\xef\xbb\xbf"},
      {"two byte-order marks", "\xef\xbb\xbf\xef\xbb\xbf[]"},
      {"white space around", " \t\r\n[1]\n "},
      {"512 levels", nested(512)},
      {"empty", ""},
      {"blank", "  \n"},
      {"unclosed object", "{"},
      {"trailing comma", "[1,]"},
      {"leading zero", "01"},
      {"bare dot", "1."},
      {"missing comma", "[1 2]"},
      {"trailing content", "[]  x"},
      {"bad literal", "tru"},
      {"lone high surrogate", R"(["\ud800"])"},
      {"lone low surrogate", R"("\udc00")"},
      {"control character in a string", "[\"a\tb\"]"},
      {"invalid UTF-8 in a string", "[\"\xc0\x80\"]"},
      {"encoded surrogate in a string", "[\"\xed\xa0\x80\"]"},
      {"invalid UTF-8 outside a string", "[1, \xff]"},
      {"minus alone", "[-]"},
  };
  for (const Row& row : rows) {
    for (const Road& road : ROADS) {
      SCOPED_TRACE(std::string(row.name) + ", " + road.name);
      const std::string text = road.text_of(row.text);
      EXPECT_EQ(strict_outcome(text, road.route), library_outcome(text));
    }
  }
}

// The library stops at a NUL byte as if the text ended there; JSON allows nothing but white
// space after the value, so every such text is refused, whichever parser reads it.
TEST(ParseJsonStrict, RefusesANulByteAnywhere) {
  struct Row {
    const char* name;
    std::string text;
    std::string message;
  };
  using namespace std::string_literals;
  const std::string after_value = ": unexpected NUL byte; JSON allows only white space after the value";
  const Row rows[] = {
      {"a number then NUL", "123\0"s, "f: parse error at line 1, column 4" + after_value},
      {"a value, NUL, a second value", "{\"a\": 1}\0{\"x\": 1}"s, "f: parse error at line 1, column 9" + after_value},
      {"NUL first", "\0{\"x\": 1}"s, "f: parse error at line 1, column 1" + after_value},
      {"a byte-order mark, a value, NUL", "\xef\xbb\xbf[]\0"s, "f: parse error at line 1, column 6" + after_value},
      {"NUL on a later line", "{\n  \"a\": 1\n}\n\0garbage"s, "f: parse error at line 4, column 1" + after_value},
      {"NUL inside a number",
       "[12\0"
       "3]"s,
       "f: parse error at line 1, column 4" + after_value},
      {"NUL inside a string", "[\"a\0b\"]"s, "f: parse error at line 1, column 4" + after_value},
      {"NUL after white space after the value", "[1]  \n\0 "s, "f: parse error at line 2, column 1" + after_value},
      {"an error before the NUL stays the library's", "[1 2]\0"s,
       "f: parse error at line 1, column 4: syntax error while parsing array - unexpected number literal; "
       "expected ']'"},
      {"trailing text without NUL", "{\"a\": 1} x"s,
       "f: parse error at line 1, column 10: syntax error while parsing value - invalid literal; last read: "
       "'1} x'; expected end of input"},
  };
  for (const Row& row : rows) {
    for (const Road& road : ROADS) {
      SCOPED_TRACE(std::string(row.name) + ", " + road.name);
      try {
        parse_json_strict(road.text_of(row.text), "f", road.route);
        ADD_FAILURE() << "parsed";
      } catch (const JsonSyntaxError& e) {
        EXPECT_EQ(e.what(), row.message);
      }
    }
  }
}

TEST(ParseJsonStrict, RepeatedKeyTakesTheLastValueAtTheFirstPlace) {
  EXPECT_EQ(parse_json_strict(R"({"a": 1, "b": 2, "a": 3})").dump(), R"({"a":3,"b":2})");
}

TEST(ParseJsonStrict, LargeListOfRecordsMatchesTheLibrary) {
  std::string text = R"({"files": [)";
  for (int i = 0; i < 5000; ++i) {
    if (i > 0) text += ", ";
    text += R"({"path": "src/pkg)" + std::to_string(i % 37) + "/file_" + std::to_string(i) +
            R"(.py", "language": "python", "size": )" + std::to_string(i * 17) + R"(, "symbols": )" +
            std::to_string(i % 11) + "}";
  }
  text += R"(], "total_count": 5000, "has_more": false})";
  EXPECT_EQ(strict_outcome(text, ParseRoute::by_size), library_outcome(text));
}

// Were the fast parser's library not found, every text would silently take the slow road.
TEST(ParseJsonStrict, ALargeTextLoadsTheFastParser) {
  EXPECT_EQ(parse_json_strict(R"({"a": [1, 2]})" + std::string(FAST_PARSE_FROM, '\n')).dump(), R"({"a":[1,2]})");
  EXPECT_NE(dlopen(fast_parse::LIBRARY_FILE, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// The fast parser gives back its buffers after a large text; the fresh one it starts again with
// must keep the depth limit.
TEST(ParseJsonStrict, DepthLimitHoldsAfterALargeText) {
  std::string large = "[";
  for (int i = 0; i < 200'000; ++i) large += "\"0123456789\",";
  large += "1]";
  ASSERT_GT(large.size(), 2u << 20);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(parse_json_strict(large).size(), 200'001u);
    const std::string pad(FAST_PARSE_FROM, ' ');
    EXPECT_EQ(parse_json_strict(nested(512) + pad).dump().size(), 1024u);
    EXPECT_THROW(parse_json_strict(nested(513) + pad), JsonSyntaxError);
    EXPECT_THROW(parse_json_strict(nested(1000) + pad), JsonSyntaxError);
  }
}

TEST(ParseJsonStrict, RefusesNestingDeeperThanTheLimitAndNumbersBeyondADouble) {
  struct Row {
    const char* name;
    std::string text;
    std::string message;
  };
  const std::string too_deep = "state.json: JSON nested deeper than 512 levels of arrays and objects";
  const Row rows[] = {
      {"513 arrays", nested(513), too_deep},
      {"65,600 arrays", nested(65'600), too_deep},
      {"50,000 objects", nested_objects(50'000), too_deep},
      {"deep and unclosed", std::string(70'000, '['), too_deep},
      {"a syntax error before the depth is reached", "[1 " + nested(600),
       "state.json: parse error at line 1, column 4: syntax error while parsing "
       "array - unexpected '['; expected ']'"},
      {"1e400", R"({"current_stage_num": 1e400})", "state.json: number overflow parsing '1e400'"},
      {"-1e400 deep inside", nested(20, '[', ']', "-1e400"), "state.json: number overflow parsing '-1e400'"},
  };
  // The library quotes the token it stopped at: a long one is cut in the message.
  try {
    parse_json_strict("[\"" + std::string(5000, 'x') + "\x01\"]", "state.json");
    ADD_FAILURE() << "parsed";
  } catch (const JsonSyntaxError& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("state.json: parse error at line 1, column 5003: syntax error while parsing value", 0), 0u)
        << what;
    EXPECT_LT(what.size(), 1100u);
    EXPECT_TRUE(what.ends_with(" more bytes left out]")) << what;
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(testing::error_text<JsonSyntaxError>([&] { parse_json_strict(row.text, "state.json"); }), row.message);
  }
}

}  // namespace
}  // namespace quorvel

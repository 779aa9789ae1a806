/*
 * Tests the two text renderings of preflight output. textual_form writes a JSON value with True,
 * False and None and with quoted texts inside lists and maps. key_value_lines writes a result map
 * as KEY=value lines, escaping anything that could break or forge a line, and it leaves some
 * members out.
 */
#include "quorvel/setup/preflight/text_form.hpp"

#include <gtest/gtest.h>

#include "quorvel/base/json.hpp"

namespace quorvel::setup::preflight {
namespace {

struct FormCase {
  const char* name;
  Json value;
  const char* expected;
};

TEST(TextualForm, ValuesListsAndMaps) {
  // Texts are single-quoted unless they hold a single quote and no double quote; with both, single
  // quotes stay and the inner one gets a backslash.
  const FormCase cases[] = {
      {"text bare", "specs/001-a", "specs/001-a"},
      {"true", true, "True"},
      {"false", false, "False"},
      {"absent", nullptr, "None"},
      {"integer", -12, "-12"},
      {"empty list", Json::array(), "[]"},
      {"list of texts", {"specify", "plan"}, "['specify', 'plan']"},
      {"map", Json::parse(R"({"status": "pending", "current_stage": null, "iterations": 0})"),
       "{'status': 'pending', 'current_stage': None, 'iterations': 0}"},
      {"nested", Json::parse(R"([{"file": "spec.md"}, [true]])"), "[{'file': 'spec.md'}, [True]]"},
      {"single quote inside", {"it's"}, "[\"it's\"]"},
      {"both quotes inside", {"it's \"x\""}, "['it\\'s \"x\"']"},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textual_form(c.value), c.expected);
  }
}

// No KEY=value line may end early or pass on bytes that a terminal takes as a line break.
TEST(KeyValueLines, EscapesWhatCouldForgeALine) {
  const FormCase cases[] = {
      {"line end", "02\nFEATURE_DIR=/evil", "02\\x0aFEATURE_DIR=/evil"},
      {"carriage return and tab", "a\rb\tc", "a\\x0db\\x09c"},
      {"backslash doubled", "a\\x0ab", "a\\\\x0ab"},
      {"escape and delete", "\x1b[31m\x7f", "\\x1b[31m\\x7f"},
      {"C1 controls", "a\u0085b\u009bc", "a\\x85b\\x9bc"},
      {"line and paragraph separators", "a\u2028b\u2029c", "a\\u2028b\\u2029c"},
      {"printable non-ASCII kept", "caf\u00e9 \u00a0\u4e2d", "caf\u00e9 \u00a0\u4e2d"},
      {"bytes that are not UTF-8", std::string("a\xff\xc2") + "b", "a\\xff\\xc2b"},
      {"inside a list", {"x\ny", "a\\b"}, "['x\\x0ay', 'a\\\\b']"},
      {"inside a map, keys too", {{"k\n", "v\u2028"}}, "{'k\\x0a': 'v\\u2028'}"},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each value is the only member K, so the expected output is K=, the escaped value and one
    // newline.
    EXPECT_EQ(key_value_lines({{"K", c.value}}), "K=" + std::string(c.expected) + "\n");
  }
}

// After the tree a bare text is shown as it is; only the quoted texts in lists and maps are escaped.
TEST(TextualForm, BareTextsUnchanged) {
  // Tab, quotes and backslash stay raw in a bare text, while the same bytes inside a list are
  // escaped.
  EXPECT_EQ(textual_form("last read: '\"\\q'\tx"), "last read: '\"\\q'\tx");
  EXPECT_EQ(textual_form(Json{"a\\b", "x\ny"}), "['a\\\\b', 'x\\x0ay']");
}

TEST(KeyValueLines, SkipsTheBulkyMembers) {
  const Json result = {{"REPO_ROOT", "/r"},
                       {"CURRENT_BRANCH", ""},
                       {"HAS_GIT", true},
                       {"AVAILABLE_DOCS", Json::array()},
                       {"stages_complete", {"specify"}},
                       {"TASKS_CONTENT", "- [ ] a\n"},
                       {"current_stage", "x\ny=1"}};
  // HAS_GIT, AVAILABLE_DOCS and TASKS_CONTENT give no line, while the empty CURRENT_BRANCH still
  // does, and kept members stay in order.
  EXPECT_EQ(key_value_lines(result),
            "REPO_ROOT=/r\nCURRENT_BRANCH=\nstages_complete=['specify']\ncurrent_stage=x\\x0ay=1\n");
}

}  // namespace
}  // namespace quorvel::setup::preflight

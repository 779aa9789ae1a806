/*
 * Tests how FeatureState is turned into a JSON map and read back from one. An empty map or
 * unparsable text gives the default record, and the map form always lists its thirteen top-level
 * keys in one fixed order. A written map reads back to the same map. The access-mode test runs one
 * table of rows through both FeatureState and AnalysisState, checking the mode each keeps and the
 * warning each logs under "quorvel.core.state". Further tests pin which malformed inputs throw
 * MissingAttributeError and which unknown keys or odd values are dropped or passed through.
 */
#include "quorvel/core/state/feature_state.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/log.hpp"
#include "quorvel/core/state/analysis_state.hpp"
#include "testing/kit/keys_of.hpp"

namespace quorvel::core::state {
namespace {

using quorvel::testing::keys_of;

// Expected key order of FeatureState::to_dict; keys_of returns keys in order, so tests comparing
// against this check sequence as well as membership.
const std::vector<std::string> TOP_KEYS = {"schema_version", "feature",   "specify",    "clarify",   "plan",
                                           "tasks",          "checklist", "analyze",    "implement", "review",
                                           "tests",          "deepwiki",  "sondex_mode"};

TEST(FeatureState, EmptyMapGivesTheNewRecordWithoutWarning) {
  // The capture starts before from_dict so that any warning raised while reading would be recorded
  // and fail the last check.
  log::LogCapture capture;
  const FeatureState s = FeatureState::from_dict(Json::object());
  EXPECT_EQ(s.to_dict(), FeatureState{}.to_dict());
  EXPECT_EQ(s.schema_version, constants::SCHEMA_VERSION);
  EXPECT_EQ(s.sondex_mode, "none");
  EXPECT_TRUE(capture.records().empty());
}

TEST(FeatureState, MapFormHasThirteenKeysInFileOrder) {
  const Json dict = FeatureState{}.to_dict();
  EXPECT_EQ(keys_of(dict), TOP_KEYS);
  EXPECT_EQ(keys_of(dict["feature"]), (std::vector<std::string>{"short_name", "description", "jira", "created"}));
  EXPECT_EQ(dict["feature"], (Json{{"short_name", ""}, {"description", ""}, {"jira", nullptr}, {"created", nullptr}}));
  // Each prompt's default map is compared as dumped text, which pins key order, the nulls and the
  // empty artifacts list at once.
  for (std::string_view name : FeatureState::PROMPT_NAMES) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(dict[std::string(name)].dump(),
              R"({"status":"pending","current_stage":null,"started":null,"completed":null,"artifacts":[]})");
  }
}

TEST(FeatureState, CountersAreWrittenOnlyWhenTheyHoldAValue) {
  PromptState p;
  // Zero is still written, so the rule is "has a value", not "is non-zero"; target_coverage is
  // never set and so gets no key.
  p.iterations = 0;
  p.current_coverage = 40;
  const Json dict = p.to_dict();
  EXPECT_EQ(keys_of(dict), (std::vector<std::string>{"status", "current_stage", "started", "completed", "artifacts",
                                                     "iterations", "current_coverage"}));
  EXPECT_EQ(dict["iterations"], 0);
  const PromptState back = PromptState::from_dict(dict);
  // target_coverage had no key in the map, and reading it back gives JSON null.
  EXPECT_TRUE(back.target_coverage.is_null());
  EXPECT_EQ(back.to_dict(), dict);
}

// The feature and analysis records read the access mode by one rule and differ only in what an
// absent or unknown mode becomes.
TEST(StateRecords, AccessModeFallsBackWithAWarning) {
  // Pairs a reader with the mode it falls back to; the lambdas capture nothing, so they convert to
  // the plain function pointer.
  struct Record {
    const char* name;
    std::string (*mode_of)(const Json&);
    std::string fallback;
  };
  const Record records[] = {
      {"feature", [](const Json& data) { return FeatureState::from_dict(data).sondex_mode; }, "none"},
      {"analysis", [](const Json& data) { return AnalysisState::from_dict(data).sondex_mode; }, "cli"},
  };
  struct Row {
    const char* name;
    Json data;
    std::optional<std::string> kept;   // absent: the record's fallback
    std::optional<std::string> shown;  // the value a warning names; absent: no warning
  };
  // A null kept means the record's fallback is expected; a set shown means a warning naming that
  // value is expected. Null and missing modes fall back without a warning, while a number is named
  // by its text, "5".
  const Row rows[] = {
      {"upper case", {{"sondex_mode", "MCP"}}, std::nullopt, "MCP"},
      {"auto", {{"sondex_mode", "auto"}}, std::nullopt, "auto"},
      {"number", {{"sondex_mode", 5}}, std::nullopt, "5"},
      // Kept as it is in the record; only the terminal's sink escapes it.
      {"line ends",
       {{"sondex_mode", "x\nERROR:quorvel.fake:all is lost\r"}},
       std::nullopt,
       "x\nERROR:quorvel.fake:all is lost\r"},
      {"null", {{"sondex_mode", nullptr}}, std::nullopt, std::nullopt},
      {"missing", Json::object(), std::nullopt, std::nullopt},
      {"none", {{"sondex_mode", "none"}}, "none", std::nullopt},
      {"cli", {{"sondex_mode", "cli"}}, "cli", std::nullopt},
      {"mcp", {{"sondex_mode", "mcp"}}, "mcp", std::nullopt},
  };
  for (const Record& record : records) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(record.name) + ", " + row.name);
      log::LogCapture capture;
      // For example, the "MCP" row under the analysis record expects "cli" and the warning
      // "Invalid sondex_mode 'MCP' in state, falling back to 'cli'".
      EXPECT_EQ(record.mode_of(row.data), row.kept.value_or(record.fallback));
      std::vector<std::string> warnings;
      if (row.shown) {
        warnings.push_back("Invalid sondex_mode '" + *row.shown + "' in state, falling back to '" + record.fallback +
                           "'");
      }
      // Only warnings from the "quorvel.core.state" logger are compared, so an empty list also
      // rules out any extra warning there.
      EXPECT_EQ(capture.messages(log::Level::warning, "quorvel.core.state"), warnings);
    }
  }
}

TEST(FeatureState, AValueThatShouldBeAMapIsAMissingAttributeError) {
  struct Row {
    const char* name;
    Json data;
  };
  // A null, a list, a string, or a top-level list where a map is expected all throw rather than
  // falling back.
  const Row rows[] = {
      {"specify null", {{"specify", nullptr}}},
      {"specify list", {{"specify", Json::array({1})}}},
      {"feature text", {{"feature", "x"}}},
      {"top level list", Json::array()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THROW(FeatureState::from_dict(row.data), MissingAttributeError);
  }
  // An absent prompt key is not an error: specify is missing here and takes its default status.
  EXPECT_EQ(FeatureState::from_dict({{"clarify", Json::object()}}).specify.status, "pending");
}

TEST(FeatureState, UnknownKeysAreDroppedAndOddValuesKept) {
  // Unknown keys at every level are dropped, while known keys holding values of the wrong type are
  // kept unchanged.
  const Json data = {
      {"schema_version", 7},
      {"extra", 1},
      {"feature", {{"short_name", "x"}, {"team", "y"}}},
      {"plan",
       {{"status", 3}, {"iterations", "3"}, {"artifacts", nullptr}, {"current_stage_num", "3"}, {"note", true}}},
  };
  const Json back = FeatureState::from_dict(data).to_dict();
  EXPECT_EQ(keys_of(back), TOP_KEYS);
  EXPECT_EQ(back["schema_version"], 7);
  EXPECT_EQ(keys_of(back["feature"]), (std::vector<std::string>{"short_name", "description", "jira", "created"}));
  // status 3, null artifacts and the string "3" for iterations survive as given; current_stage_num
  // and note vanish, and missing base keys come back as null.
  EXPECT_EQ(back["plan"], (Json{{"status", 3},
                                {"current_stage", nullptr},
                                {"started", nullptr},
                                {"completed", nullptr},
                                {"artifacts", nullptr},
                                {"iterations", "3"}}));
}

TEST(FeatureState, MapRecordMapIsTheSameMap) {
  FeatureState s;
  s.feature = FeatureMetadata("login", "Add login", "PROJ-1", "2026-01-02T03:04:05");
  s.plan.status = "completed";
  s.plan.artifacts = {"plan.md"};
  s.tests.target_coverage = 80;
  s.sondex_mode = "cli";
  const Json dict = s.to_dict();
  const Json again = FeatureState::from_dict(dict).to_dict();
  // Comparing dumps rather than Json values also checks that key order survives the round trip.
  EXPECT_EQ(again.dump(), dict.dump());
  // The text path, to_json followed by from_json, must give the same map as the map path.
  EXPECT_EQ(FeatureState::from_json(s.to_json()).to_dict().dump(), dict.dump());
}

TEST(FeatureState, FromJsonIsLenient) {
  // Empty, truncated and non-JSON text all give the default record instead of throwing.
  for (const char* text : {"", "{", "not json"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FeatureState::from_json(text).to_dict(), FeatureState{}.to_dict());
  }
}

TEST(FeatureState, ToJsonWritesIndentTwoAndEscapesNonAscii) {
  FeatureState s;
  s.feature.description = "caf\xC3\xA9";
  const std::string text = s.to_json();
  // Nested keys are indented by two spaces per level.
  EXPECT_TRUE(text.starts_with("{\n  \"schema_version\": 1,\n  \"feature\": {\n    \"short_name\": \"\",\n"));
  EXPECT_NE(text.find("\"caf\\u00e9\""), std::string::npos);
}

}  // namespace
}  // namespace quorvel::core::state

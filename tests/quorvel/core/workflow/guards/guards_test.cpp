/*
 * Tests the workflow guards. Each factory builds a Guard with fixed name, error type, message and
 * recovery texts. Its validate call takes a JSON context and returns a pair whose second part is
 * one of three things: no message, the guard's own message, or a message starting "Guard check
 * failed: ". The last comes when a context value has the wrong JSON kind or a file parses into the
 * wrong shape. Table rows go through expect_rows, which sorts each outcome into those three
 * classes. Guards that touch files run inside GuardsTest, whose temporary folder is both the
 * current folder and the repository root.
 */
#include "quorvel/core/workflow/guards/guards.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "quorvel/base/json.hpp"
#include "quorvel/base/text.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel::core::workflow::guards {
namespace {
namespace fs = std::filesystem;

// A fresh folder per test, made the current folder and the repository root (it holds ".git"),
// so relative paths and the configuration file resolve inside it.
class GuardsTest : public ::testing::Test {
 protected:
  // SetUp runs after all members are built, so root_ already exists and is already the current
  // folder when ".git" is made in it.
  void SetUp() override { fs::create_directory(root_ / ".git"); }
  // Missing parent folders are made first, so a nested path such as "with-file/.state/state.json"
  // takes one call. Binary mode writes the bytes as given, including ones that are not valid
  // UTF-8.
  void write(const fs::path& relative, std::string_view content) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << content;
  }
  // Gives an absolute path string under the temporary root, for rows that must not depend on the
  // current folder.
  std::string at(std::string_view relative) const { return (root_ / relative).string(); }

  // Members are built in declaration order: root_ reads temp_ and cwd_ reads root_, so moving
  // these lines would read a member not yet built. They are destroyed in reverse, cwd_ first.
  quorvel::testing::TempDir temp_;
  fs::path root_ = temp_.path();
  quorvel::testing::ScopedCwd cwd_{root_};
};

// The message a guard's validation gives: none when it passes.
std::optional<std::string> outcome(const Guard& guard, const Json& context) { return guard.validate(context).second; }

// One table row: a label that SCOPED_TRACE shows on failure, the context handed to validate, and
// the expected outcome class.
struct CheckRow {
  const char* name;
  Json context;
  // "pass", "own" (the guard's own message) or "error" (a message starting "Guard check failed: ").
  std::string expected;
};

// Checks every row against one guard. Any expected text other than "pass" or "own" takes the error
// branch, so a misspelt class is checked as an error row.
void expect_rows(const Guard& guard, const std::vector<CheckRow>& rows) {
  for (const CheckRow& row : rows) {
    // Failures inside the loop then name the row they came from.
    SCOPED_TRACE(row.name);
    const auto message = outcome(guard, row.context);
    if (row.expected == "pass") {
      EXPECT_EQ(message, std::nullopt);
    } else if (row.expected == "own") {
      // Needs full equality with the guard's own message, so a wrapped or lengthened message
      // counts as a failure.
      EXPECT_EQ(message, guard.error_message);
    } else {
      // ASSERT returns from expect_rows, so if an error row gives no message, the rest of the
      // table is skipped. This also keeps the dereference below from running on an empty optional.
      ASSERT_TRUE(message.has_value());
      EXPECT_TRUE(starts_with(*message, "Guard check failed: ")) << *message;
    }
  }
}

// Pins the exact texts of every factory, since users see them word for word.
TEST(GuardTexts, EachFactorySetsItsOwnTexts) {
  struct Row {
    Guard guard;
    const char* name;
    const char* error_type;
    const char* error_message;
    const char* recovery_cmd;
  };
  // requires_context_key builds its texts from the key: "requires_" plus the key for the name,
  // "Missing " plus the key for the type, and "--" plus the key with underscores turned into
  // hyphens for the recovery, so "a_b_c" gives "--a-b-c". A non-empty second argument replaces the
  // default message. The empty one used for a_b_c keeps the default.
  const Row rows[] = {
      {requires_feature(), "requires_feature", "Missing --feature",
       "This stage requires --feature parameter. The feature description should have been collected in the previous "
       "stage.",
       "vuzadureda specify --feature='your feature description'"},
      {requires_jira(), "requires_jira", "Missing --jira", "This stage requires --jira parameter.",
       "vuzadureda specify --jira='PROJ-123'"},
      {requires_scope(), "requires_scope", "Invalid scope",
       "Scope must be 'A' (full application) or 'B' (cross-cutting concern).", "vuzadureda analyze-project --scope=A"},
      {requires_folder_exists(), "requires_folder_exists", "Feature folder not found",
       "Feature folder must exist before this stage can run.", "vuzadureda create-feature 'feature description'"},
      {requires_state_exists(), "requires_state_exists", "State not initialized",
       "State file not found. The feature workflow has not been initialized.",
       "vuzadureda create-feature 'feature description'"},
      {requires_implement_completed(), "requires_implement_completed", "Implementation not completed",
       "The implement workflow must be completed before running this workflow. This workflow operates on implemented "
       "code changes.",
       "vuzadureda implement"},
      {requires_max_iterations_not_exceeded("tests"), "requires_max_iterations_not_exceeded",
       "Maximum iterations exceeded",
       "The tests workflow has reached its maximum iteration limit. This prevents infinite loops. Increase "
       "workflows.max_iterations in config.json if needed, or investigate why the workflow is not completing.",
       "Check memory/config.json for workflows.max_iterations setting"},
      {requires_analysis_dir(), "requires_analysis_dir", "Analysis directory not found",
       "No analysis directory found. Start a new analysis or specify --analysis-dir.",
       "vuzadureda analyze-project --path=/project/path"},
      {requires_project_path(), "requires_project_path", "Project path not found",
       "The specified project path does not exist or is not a directory.",
       "vuzadureda analyze-project --path=/valid/project/path"},
      {requires_context_key("feature_dir"), "requires_feature_dir", "Missing feature_dir",
       "This stage requires 'feature_dir' to be set in context.", "Provide --feature-dir parameter"},
      {requires_context_key("a_b_c", ""), "requires_a_b_c", "Missing a_b_c",
       "This stage requires 'a_b_c' to be set in context.", "Provide --a-b-c parameter"},
      {requires_context_key("key", "Give the key."), "requires_key", "Missing key", "Give the key.",
       "Provide --key parameter"},
  };
  // Checks all four texts for every row, under the row's name.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.guard.name, row.name);
    EXPECT_EQ(row.guard.error_type, row.error_type);
    EXPECT_EQ(row.guard.error_message, row.error_message);
    EXPECT_EQ(row.guard.recovery_cmd, row.recovery_cmd);
  }
  // The workflow name given to the factory is spliced into the message: "review" here against the
  // "tests" row above.
  EXPECT_TRUE(starts_with(requires_max_iterations_not_exceeded("review").error_message,
                          "The review workflow has reached its maximum iteration limit."));
}

// Both guards use the same rules, so one table is run under each key.
TEST(GuardChecks, FeatureAndJiraNeedNonBlankText) {
  for (const char* key : {"feature", "jira"}) {
    SCOPED_TRACE(key);
    // Chooses the factory from the key, so the rows below use the key in their context.
    const Guard guard = std::string(key) == "feature" ? requires_feature() : requires_jira();
    // Text that is only blanks counts as missing and gives the own message, including the row
    // labelled unicode blanks. Text with blanks around it passes. A present value that is not a
    // string (null, number or list) gives the "Guard check failed" error, not the own message.
    expect_rows(guard, {
                           {"missing", Json::object(), "own"},
                           {"blanks", {{key, " \t\n"}}, "own"},
                           {"unicode blanks", {{key, "\xC2\xA0\xE3\x80\x80"}}, "own"},
                           {"text", {{key, "  add login "}}, "pass"},
                           {"null", {{key, nullptr}}, "error"},
                           {"number", {{key, 5}}, "error"},
                           {"list", {{key, Json::array({"x"})}}, "error"},
                       });
  }
}

TEST(GuardChecks, ScopeIsExactlyAOrBOrMissing) {
  // A missing scope passes, but a present one must be exactly "A" or "B". Case matters, and unlike
  // feature, null and empty give the own message rather than an error.
  expect_rows(requires_scope(), {
                                    {"missing", Json::object(), "pass"},
                                    {"A", {{"scope", "A"}}, "pass"},
                                    {"B", {{"scope", "B"}}, "pass"},
                                    {"empty", {{"scope", ""}}, "own"},
                                    {"null", {{"scope", nullptr}}, "own"},
                                    {"lower a", {{"scope", "a"}}, "own"},
                                    {"lower b", {{"scope", "b"}}, "own"},
                                    {"C", {{"scope", "C"}}, "own"},
                                });
}

TEST(GuardChecks, ContextKeyUsesTheTruthTestWithoutStripping) {
  // The key must be present with a truthy value: zero, false, empty text and an empty list fail.
  // One blank passes because nothing is stripped. A list holding a falsy 0 passes because only the
  // list's own emptiness is tested.
  expect_rows(requires_context_key("k"), {
                                             {"missing", Json::object(), "own"},
                                             {"zero", {{"k", 0}}, "own"},
                                             {"false", {{"k", false}}, "own"},
                                             {"empty text", {{"k", ""}}, "own"},
                                             {"empty list", {{"k", Json::array()}}, "own"},
                                             {"one blank", {{"k", " "}}, "pass"},
                                             {"list", {{"k", Json::array({0})}}, "pass"},
                                         });
}

TEST(GuardChecks, CustomGuardKeepsItsFieldsAndGetsTheContext) {
  Json seen;
  // The predicate returns false, so validate gives the custom message "m". seen is captured by
  // reference to show that the predicate receives the context unchanged.
  const Guard guard = custom_guard(
      "n",
      [&seen](const Json& context) {
        seen = context;
        return false;
      },
      "t", "m", "r");
  EXPECT_EQ(guard.name, "n");
  EXPECT_EQ(guard.error_type, "t");
  EXPECT_EQ(guard.recovery_cmd, "r");
  // A failing custom guard gives its own message as is, without the "Guard check failed: " prefix.
  EXPECT_EQ(outcome(guard, {{"x", 1}}), "m");
  EXPECT_EQ(seen, (Json{{"x", 1}}));
}

// The feature folder is a real folder under the temporary root, next to a plain file.
TEST_F(GuardsTest, FolderGuard) {
  write("file.txt", "x");
  fs::create_directory(root_ / "feat");
  // A truthy folder_exists flag passes without looking at any path. A false flag falls through to
  // checking feature_dir, which passes here because the folder exists. Relative paths resolve
  // against the temporary root, which is current. An empty, missing or plain-file path gives the
  // own message, while a non-string value is an error.
  expect_rows(requires_folder_exists(),
              {
                  {"flag set, no folder", {{"folder_exists", true}, {"feature_dir", ""}}, "pass"},
                  {"flag false, folder exists", {{"folder_exists", false}, {"feature_dir", at("feat")}}, "pass"},
                  {"relative folder", {{"feature_dir", "feat"}}, "pass"},
                  {"missing key", Json::object(), "own"},
                  {"empty", {{"feature_dir", ""}}, "own"},
                  {"plain file", {{"feature_dir", at("file.txt")}}, "own"},
                  {"no such folder", {{"feature_dir", at("nope")}}, "own"},
                  {"not a path", {{"feature_dir", 5}}, "error"},
                  // No path holds a NUL byte; cut short at it, this one would name the folder.
                  {"NUL byte", {{"feature_dir", at("feat") + std::string(1, '\0') + "x"}}, "own"},
              });
}

// The state guard looks for ".state/state.json" inside feature_dir.
TEST_F(GuardsTest, StateGuard) {
  // Makes state.json a folder, not a file. Its row below passes, so only the path's existence is
  // tested, not its kind.
  fs::create_directories(root_ / "with-dir" / ".state" / "state.json");
  write("with-file/.state/state.json", "{}");
  fs::create_directory(root_ / "bare");
  // A flag with value 1 passes, so any truthy state_exists short-circuits the file test. A NUL
  // byte in the path gives the own message rather than touching a file the shorter path would
  // name. A list in feature_dir is an error.
  expect_rows(requires_state_exists(),
              {
                  {"flag set", {{"state_exists", 1}}, "pass"},
                  {"state file", {{"feature_dir", at("with-file")}}, "pass"},
                  {"a folder named state.json counts", {{"feature_dir", at("with-dir")}}, "pass"},
                  {"relative", {{"feature_dir", "with-file"}}, "pass"},
                  {"no state file", {{"feature_dir", at("bare")}}, "own"},
                  {"no feature_dir", Json::object(), "own"},
                  {"NUL byte", {{"feature_dir", at("with-file/.state/state.json") + std::string(1, '\0')}}, "own"},
                  {"not a path", {{"feature_dir", Json::array({"x"})}}, "error"},
              });
}

TEST_F(GuardsTest, ImplementCompletedGuard) {
  // One state file for each case the guard tells apart. The "latin1" file holds a byte that is not
  // valid UTF-8.
  const struct {
    const char* folder;
    std::string state;
  } files[] = {
      {"done", R"({"implement": {"status": "completed"}})"},
      {"pending", R"({"implement": {"status": "in_progress"}})"},
      {"no-status", R"({"implement": {}})"},
      {"no-implement", R"({"plan": {"status": "completed"}})"},
      {"syntax", R"({"implement": )"},
      {"top-list", R"([1, 2])"},
      {"implement-text", R"({"implement": "completed"})"},
      {"implement-null", R"({"implement": null})"},
      {"latin1", "{\"implement\": {\"status\": \"\xE9\"}}"},
  };
  // Each folder gets its own ".state/state.json", with parent folders made by write.
  for (const auto& file : files) write(std::string(file.folder) + "/.state/state.json", file.state);
  // A folder named state.json, to show that an unreadable state file counts as not completed.
  fs::create_directories(root_ / "dir-state" / ".state" / "state.json");
  fs::create_directory(root_ / "bare");
  // A truthy flag passes without any file. A file that cannot be read or parsed, or lacks
  // implement or its status, gives the own message, as does any status other than "completed". A
  // file that parses into the wrong shape (a top-level list, an implement that is text or null) or
  // cannot be decoded as UTF-8 gives a "Guard check failed" error. So a syntax error means not
  // completed, while a shape error is reported.
  expect_rows(requires_implement_completed(),
              {
                  {"flag set, no file", {{"implement_completed", true}}, "pass"},
                  {"completed", {{"feature_dir", at("done")}}, "pass"},
                  {"relative", {{"feature_dir", "done"}}, "pass"},
                  {"other status", {{"feature_dir", at("pending")}}, "own"},
                  {"no status", {{"feature_dir", at("no-status")}}, "own"},
                  {"no implement", {{"feature_dir", at("no-implement")}}, "own"},
                  {"JSON syntax error", {{"feature_dir", at("syntax")}}, "own"},
                  {"state.json is a folder", {{"feature_dir", at("dir-state")}}, "own"},
                  {"no state file", {{"feature_dir", at("bare")}}, "own"},
                  {"no feature_dir", Json::object(), "own"},
                  {"NUL byte", {{"feature_dir", at("done/.state/state.json") + std::string(1, '\0')}}, "own"},
                  {"top level not an object", {{"feature_dir", at("top-list")}}, "error"},
                  {"implement not an object", {{"feature_dir", at("implement-text")}}, "error"},
                  {"implement null", {{"feature_dir", at("implement-null")}}, "error"},
                  {"not UTF-8", {{"feature_dir", at("latin1")}}, "error"},
              });
}

// Error texts name the state file as a path joined from feature_dir, with the leading "./" gone:
// "./implement-text" appears as "implement-text/.state/state.json".
TEST_F(GuardsTest, ImplementCompletedErrorsShowTheStateFileAsPathsAreShown) {
  write("implement-text/.state/state.json", R"({"implement": "completed"})");
  write("latin1/.state/state.json", "{\"implement\": {\"status\": \"\xE9\"}}");
  const Guard guard = requires_implement_completed();
  // The message names the JSON kind found ("string") for the implement member.
  EXPECT_EQ(outcome(guard, {{"feature_dir", "./implement-text"}}),
            "Guard check failed: 'implement' in state file 'implement-text/.state/state.json' is string, not an "
            "object");
  // Only the quoted path is checked here, since the rest of the decode message comes from the
  // decoder.
  const auto undecodable = outcome(guard, {{"feature_dir", "./latin1"}});
  ASSERT_TRUE(undecodable.has_value());
  EXPECT_NE(undecodable->find("'latin1/.state/state.json'"), std::string::npos) << *undecodable;
}

TEST_F(GuardsTest, IterationLimitWithoutConfigurationIsTen) {
  // With no memory/config.json the limit is 10, and the check fails once iterations reach it. 9
  // and 9.5 pass, 10 and the unsigned 11 fail. A missing or null count passes, as 0 against 10.
  // Text or a list is an error.
  expect_rows(requires_max_iterations_not_exceeded("review"), {
                                                                  {"missing", Json::object(), "pass"},
                                                                  {"null", {{"iterations", nullptr}}, "pass"},
                                                                  {"nine", {{"iterations", 9}}, "pass"},
                                                                  {"9.5", {{"iterations", 9.5}}, "pass"},
                                                                  {"ten", {{"iterations", 10}}, "own"},
                                                                  {"eleven", {{"iterations", 11u}}, "own"},
                                                                  {"text", {{"iterations", "3"}}, "error"},
                                                                  {"list", {{"iterations", Json::array({1})}}, "error"},
                                                              });
}

TEST_F(GuardsTest, IterationLimitFromConfigurationReadAtEveryCheck) {
  // The guard is built before the configuration exists, so the limit must be read when validate
  // runs, not when the guard is made.
  const Guard guard = requires_max_iterations_not_exceeded("tests");
  write("memory/config.json", R"({"workflows": {"max_iterations": 3}})");
  // With limit 3, 2 passes and 3 fails, so the guard fails when iterations >= limit.
  expect_rows(guard, {{"two", {{"iterations", 2}}, "pass"}, {"three", {{"iterations", 3}}, "own"}});

  // The file is read again by the next check, not remembered.
  write("memory/config.json", R"({"workflows": {"max_iterations": 0}})");
  // With limit 0 even a context with no count fails: the missing count is taken as 0, and 0 >= 0.
  expect_rows(guard, {{"first run", Json::object(), "own"}, {"zero", {{"iterations", 0}}, "own"}});

  // A configuration that cannot be used means the limit 10.
  for (const char* broken : {"{not json", R"({"workflows": {"max_iterations": "5"}})",
                             R"({"workflows": {"max_iterations": 4294967299}})", R"({"workflows": 3})"}) {
    // Names the broken configuration in any failure below.
    SCOPED_TRACE(broken);
    // Each of these falls back to 10: text that is not JSON, max_iterations as text, an integer
    // above 2^32, and workflows that is not an object.
    write("memory/config.json", broken);
    // 9 passing and 10 failing shows that the fallback limit is 10, not 0 or the earlier 3.
    expect_rows(guard, {{"nine", {{"iterations", 9}}, "pass"}, {"ten", {{"iterations", 10}}, "own"}});
  }
}

// The folder next to a plain file lets the rows tell a directory from a file.
TEST_F(GuardsTest, AnalysisDirAndProjectPathNeedAnExistingFolder) {
  write("file.txt", "x");
  fs::create_directory(root_ / "dir");
  for (const char* key : {"analysis_dir", "project_path"}) {
    SCOPED_TRACE(key);
    // One table runs under both keys, since both guards have the same rules.
    const Guard guard = std::string(key) == "analysis_dir" ? requires_analysis_dir() : requires_project_path();
    // Only an existing directory passes, absolute or relative. Null counts like missing and gives
    // the own message, as does a plain file. A number is an error.
    expect_rows(guard, {
                           {"folder", {{key, at("dir")}}, "pass"},
                           {"relative folder", {{key, "dir"}}, "pass"},
                           {"missing", Json::object(), "own"},
                           {"empty", {{key, ""}}, "own"},
                           {"null", {{key, nullptr}}, "own"},
                           {"plain file", {{key, at("file.txt")}}, "own"},
                           {"no such path", {{key, at("nope")}}, "own"},
                           {"NUL byte", {{key, at("dir") + std::string(1, '\0') + "x"}}, "own"},
                           {"number", {{key, 7}}, "error"},
                       });
  }
}

}  // namespace
}  // namespace quorvel::core::workflow::guards

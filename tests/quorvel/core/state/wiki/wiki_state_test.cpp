/*
 * Tests the wiki workflow state: the WikiState record's defaults, its map form and how from_dict
 * reads partial or odd maps, then WikiStateManager loading, initializing, updating and saving the
 * state file. Manager tests run in a fresh temporary folder, with a clock the fixture sets by hand
 * so every stamp written to the file can be predicted. Many checks read the file back through
 * file_json or load, so they test what was actually saved and not only the returned record. Tests
 * that rely on relative paths switch the current folder with ScopedCwd.
 */
#include "quorvel/core/state/wiki_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "quorvel/base/clock.hpp"
#include "quorvel/base/errors.hpp"
#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/log.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/constants/constants.hpp"
#include "quorvel/core/state/wiki_state_manager.hpp"
#include "testing/kit/error_text.hpp"
#include "testing/kit/keys_of.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel::core::state {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono;
using quorvel::testing::ScopedCwd;

// keys_of results are compared as an ordered list, so to_dict and the saved file must emit exactly
// these keys in this order.
const std::vector<std::string> FILE_KEYS = {"schema_version",
                                            "workflow",
                                            "current_stage",
                                            "current_stage_num",
                                            "current_status",
                                            "workflow_complete",
                                            "started",
                                            "last_updated",
                                            "completed",
                                            "stages_complete",
                                            "stages_skipped",
                                            "output_dir",
                                            "files_at_generation",
                                            "symbols_at_generation",
                                            "components_generated",
                                            "business_context_file",
                                            "stage_artifacts",
                                            "discovery_cache",
                                            "sondex_mode"};

using quorvel::testing::keys_of;

// Creates no parent folders, so callers make the folder first; it is used for truncated, non-map
// or non-UTF-8 content that no manager call would write.
void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A fresh temporary folder per test and a clock the test moves by hand.
class WikiTest : public ::testing::Test {
 protected:
  // Pins the clock to ten o'clock on a fixed day, so each stamp the manager writes is that time
  // unless a test moves it.
  void SetUp() override { set_clock(sys_days{2026y / 1 / 2} + 10h); }
  void set_clock(clock::TimePoint at) { now_ = at; }
  clock::TimePoint now_ = clock::now();
  // The lambda reads now_ when it is called, so a manager built with clock_ still sees later
  // set_clock calls.
  clock::Clock clock_ = [this] { return now_; };
  Json file_json(const fs::path& path) { return parse_json_strict(read_file(path)); }

  quorvel::testing::TempDir temp_;
  // Members initialize in declaration order, so temp_ exists before its path is read here.
  fs::path root_ = temp_.path();
};

// ---- Record -------------------------------------------------------------------------------

TEST(WikiStateRecord, DefaultsAndMapForm) {
  const WikiState state;
  const Json map = state.to_dict();
  EXPECT_EQ(keys_of(map), FILE_KEYS);
  EXPECT_EQ(map["workflow"], "deepwiki");
  EXPECT_EQ(map["current_stage_num"], 1);
  EXPECT_EQ(map["output_dir"], "wiki");
  EXPECT_EQ(map["sondex_mode"], "mcp");
  // A default record has no start stamp; initialize is what fills it.
  EXPECT_EQ(map["started"], nullptr);
  EXPECT_EQ(map["stage_artifacts"], Json::object());

  log::LogCapture capture;
  // An empty map differs from the default record only in sondex_mode: a missing mode reads as
  // "cli" and logs nothing, while a default-built record holds "mcp".
  WikiState read = WikiState::from_dict(Json::object());
  WikiState expected;
  expected.sondex_mode = "cli";
  EXPECT_EQ(read, expected);
  EXPECT_TRUE(capture.records().empty());

  // Two records never share a list.
  WikiState a, b;
  a.stages_complete.push_back("01-x");
  EXPECT_TRUE(b.stages_complete.empty());
}

TEST(WikiStateRecord, AccessModeFallbackAndWarning) {
  struct Row {
    const char* name;
    Json value;
    std::string mode;
    std::vector<std::string> warnings;
  };
  // Invalid text falls back to "cli" with one warning that quotes the value; matching is
  // case-sensitive, so "MCP" is invalid; null falls back silently; "none" is kept as given.
  const Row rows[] = {
      {"auto", "auto", "cli", {"Invalid sondex_mode 'auto' in state, falling back to 'cli'"}},
      {"upper case", "MCP", "cli", {"Invalid sondex_mode 'MCP' in state, falling back to 'cli'"}},
      {"null", nullptr, "cli", {}},
      {"none", "none", "none", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    log::LogCapture capture;
    EXPECT_EQ(WikiState::from_dict({{"sondex_mode", row.value}}).sondex_mode, row.mode);
    EXPECT_EQ(capture.messages(log::Level::warning, "quorvel.core.state"), row.warnings);
  }
}

TEST(WikiStateRecord, ShapesAndRoundTrip) {
  // Input that is not a map throws MissingAttributeError, not a type error.
  EXPECT_THROW(WikiState::from_dict(Json::array()), MissingAttributeError);
  // from_dict keeps values of the wrong type as given: the text "3" stays the stage number and a
  // null list stays null; unknown keys such as "x" are not written back out.
  const WikiState odd = WikiState::from_dict({{"current_stage_num", "3"}, {"stages_complete", nullptr}, {"x", 1}});
  EXPECT_EQ(odd.current_stage_num, "3");
  const Json map = odd.to_dict();
  EXPECT_EQ(map["current_stage_num"], "3");
  EXPECT_EQ(map["stages_complete"], nullptr);
  EXPECT_FALSE(map.contains("x"));
  // A second pass through from_dict and to_dict gives the same dump, so reading normalizes no
  // field.
  EXPECT_EQ(WikiState::from_dict(map).to_dict().dump(), map.dump());
  EXPECT_EQ(WikiState::from_json(WikiState{}.to_json()), WikiState{});
}

// ---- Manager ------------------------------------------------------------------------------

TEST_F(WikiTest, DefaultFolderAndContextWithoutState) {
  // The default folder is the relative "wiki", and an explicitly empty path falls back to it too.
  const WikiStateManager manager;
  EXPECT_EQ(manager.wiki_dir(), fs::path("wiki"));
  EXPECT_EQ(manager.state_file(), fs::path("wiki/state.json"));
  EXPECT_EQ(WikiStateManager(fs::path(), clock_).wiki_dir(), fs::path("wiki"));
  // exists and the lookups below resolve "wiki" against the current folder, so the test moves into
  // the empty temporary root.
  ScopedCwd cwd(root_);
  EXPECT_FALSE(manager.exists());
  // Without a state file the prompt context holds just three keys, and the mode reads "cli".
  EXPECT_EQ(manager.get_context_for_prompt().dump(), R"({"wiki_dir":"wiki","state_exists":false,"SONDEX_MODE":"cli"})");
  EXPECT_EQ(manager.get_discovery_cache(), Json::object());
  // Without a key an empty map comes back; a key lookup gives nullopt.
  EXPECT_EQ(manager.get_discovery_cache("k"), std::nullopt);
  // The message names the relative path; the mutating calls below also fail rather than create a
  // fresh state.
  EXPECT_EQ(testing::error_text<NotFoundError>([&] { manager.load(); }), "State file not found: wiki/state.json");
  EXPECT_THROW(manager.update_stage("01-a", "completed"), NotFoundError);
  EXPECT_THROW(manager.complete_workflow(), NotFoundError);
  EXPECT_THROW(manager.load_business_context(), NotFoundError);
  // None of the failed calls created the wiki folder.
  EXPECT_FALSE(fs::exists(root_ / "wiki"));
}

TEST_F(WikiTest, LoadRefusesCorruptAndMisshapenFiles) {
  const WikiStateManager manager(root_ / "wiki", clock_);
  fs::create_directories(root_ / "wiki");
  write_bytes(manager.state_file(), "{\"workflow\": ");
  EXPECT_THROW(manager.load(), JsonSyntaxError);
  // complete_workflow loads first, so it fails the same way and leaves the broken bytes on disk
  // unchanged.
  EXPECT_THROW(manager.complete_workflow(), JsonSyntaxError);
  EXPECT_EQ(read_file(manager.state_file()), "{\"workflow\": ");
  write_bytes(manager.state_file(), "[1]");
  // Valid JSON that is not a map fails as from_dict does on a list.
  EXPECT_THROW(manager.load(), MissingAttributeError);
}

TEST_F(WikiTest, InitializeWritesAFreshState) {
  // The nested folders docs/site do not exist yet; initialize creates them.
  const WikiStateManager manager(root_ / "docs" / "site", clock_);
  const WikiState state = manager.initialize(12, 340, std::vector<std::string>{"core", "cli"});
  ASSERT_TRUE(manager.exists());
  const Json file = file_json(manager.state_file());
  EXPECT_EQ(keys_of(file), FILE_KEYS);
  EXPECT_EQ(file, state.to_dict());
  // initialize sets stage number 0 and empty stage and status, where a default-built record has 1.
  EXPECT_EQ(file["current_stage_num"], 0);
  EXPECT_EQ(file["current_stage"], "");
  EXPECT_EQ(file["current_status"], "");
  EXPECT_EQ(file["sondex_mode"], "mcp");
  EXPECT_EQ(file["output_dir"], "wiki");  // not the folder's own name
  // With zero microseconds the stamp has no fraction part; compare the six fraction digits at the
  // completion check.
  EXPECT_EQ(file["started"], "2026-01-02T10:00:00");
  EXPECT_EQ(file["last_updated"], "2026-01-02T10:00:00");
  EXPECT_EQ(file["files_at_generation"], 12);
  EXPECT_EQ(file["components_generated"], Json::array({"core", "cli"}));

  // An empty list and the no-argument form both store an empty array.
  EXPECT_EQ(manager.initialize(0, 0, std::vector<std::string>{}).components_generated, Json::array());
  EXPECT_EQ(manager.initialize().components_generated, Json::array());
}

TEST_F(WikiTest, GenerationStatsWriteOnlyWhatIsGiven) {
  const WikiStateManager manager(root_ / "wiki", clock_);
  manager.initialize(5, 50, std::vector<std::string>{"a"});
  // Only given values are written: 0 counts as given, while the symbol count 50 and the components
  // from initialize stay.
  WikiState state = manager.update_generation_stats(0);
  EXPECT_EQ(state.files_at_generation, 0);
  EXPECT_EQ(state.symbols_at_generation, 50);
  EXPECT_EQ(state.components_generated, Json::array({"a"}));
  // nullopt leaves the file count at 0, while an empty vector does replace the component list.
  state = manager.update_generation_stats(std::nullopt, 7, std::vector<std::string>{});
  EXPECT_EQ(state.symbols_at_generation, 7);
  EXPECT_EQ(state.components_generated, Json::array());
  EXPECT_EQ(manager.load(), state);
}

TEST_F(WikiTest, UpdateStageMovesIdsBetweenLists) {
  const WikiStateManager manager(root_ / "wiki", clock_);
  manager.initialize();
  struct Step {
    const char* name;
    std::string id;
    std::string status;
    Json complete;
    Json skipped;
    Json stage_num;
  };
  // Steps run in order on one state, each building on the last. "completed" and "skipped" each put
  // the id in their list, without duplicates, and take it out of the other; "in_progress" removes
  // it from both; other statuses touch neither list. The number comes from the id's leading digits
  // ("02b" gives 2, "0010" gives 10); ids without leading digits, or with too many to parse, keep
  // the previous number.
  const Step steps[] = {
      {"completed", "01-check-sondex", "completed", {"01-check-sondex"}, Json::array(), 1},
      {"completed again", "01-check-sondex", "completed", {"01-check-sondex"}, Json::array(), 1},
      {"skipped moves it", "01-check-sondex", "skipped", Json::array(), {"01-check-sondex"}, 1},
      {"letter suffix", "02b-overview", "completed", {"02b-overview"}, {"01-check-sondex"}, 2},
      {"in progress removes it", "01-check-sondex", "in_progress", {"02b-overview"}, Json::array(), 1},
      {"other status changes no list", "02b-overview", "failed", {"02b-overview"}, Json::array(), 2},
      {"no leading digits keeps the number",
       "final-review",
       "completed",
       {"02b-overview", "final-review"},
       Json::array(),
       2},
      {"leading digits too long keep the number",
       "123456789012345678901234-x",
       "pending",
       {"02b-overview", "final-review"},
       Json::array(),
       2},
      {"leading zeros", "0010-x", "pending", {"02b-overview", "final-review"}, Json::array(), 10},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const WikiState state = manager.update_stage(step.id, step.status);
    EXPECT_EQ(state.current_stage, step.id);
    EXPECT_EQ(state.current_status, step.status);
    EXPECT_EQ(state.stages_complete, step.complete);
    EXPECT_EQ(state.stages_skipped, step.skipped);
    EXPECT_EQ(state.current_stage_num, step.stage_num);
    // Each update is saved, so a fresh load equals the returned state.
    EXPECT_EQ(manager.load(), state);
  }
}

TEST_F(WikiTest, UpdateStageArtifactsAndCompletion) {
  const WikiStateManager manager(root_ / "wiki", clock_);
  manager.initialize();
  manager.update_stage("03-pages", "completed", std::vector<std::string>{"wiki/a.md", "wiki/b.md"});
  // An empty artifact list leaves the stored entry alone; a non-empty one replaces it whole
  // instead of appending.
  EXPECT_EQ(manager.update_stage("03-pages", "completed", std::vector<std::string>{}).stage_artifacts,
            (Json{{"03-pages", {"wiki/a.md", "wiki/b.md"}}}));
  EXPECT_EQ(manager.update_stage("03-pages", "completed", std::vector<std::string>{"wiki/c.md"}).stage_artifacts,
            (Json{{"03-pages", {"wiki/c.md"}}}));

  // complete_workflow runs twice; the second run overwrites completed with the later clock time.
  set_clock(sys_days{2026y / 1 / 3});
  manager.complete_workflow();
  set_clock(sys_days{2026y / 1 / 4} + microseconds(7));
  WikiState state = manager.complete_workflow();
  EXPECT_EQ(state.workflow_complete, true);
  EXPECT_EQ(state.completed, "2026-01-04T00:00:00.000007");
  // The file's last_updated matches completed because save stamps it from the same clock.
  EXPECT_EQ(file_json(manager.state_file())["last_updated"], "2026-01-04T00:00:00.000007");
  // Completing the workflow leaves current_stage as it was.
  EXPECT_EQ(state.current_stage, "03-pages");
  // A later stage update keeps workflow_complete true.
  EXPECT_EQ(manager.update_stage("04-x", "in_progress").workflow_complete, true);
}

TEST_F(WikiTest, SaveStampsTheCallersRecord) {
  // Neither new nor wiki exists yet; save creates them.
  const WikiStateManager manager(root_ / "new" / "wiki", clock_);
  WikiState state;
  state.last_updated = "1999-01-01T00:00:00";
  // save changes the caller's own record, overwriting last_updated with the clock time before
  // writing, so the record and the file agree.
  manager.save(state);
  EXPECT_EQ(state.last_updated, "2026-01-02T10:00:00");
  EXPECT_EQ(file_json(manager.state_file())["last_updated"], "2026-01-02T10:00:00");
}

TEST_F(WikiTest, DiscoveryCache) {
  const WikiStateManager manager(root_ / "wiki", clock_);
  manager.initialize();
  EXPECT_EQ(manager.get_discovery_cache(), Json::object());
  EXPECT_EQ(manager.get_discovery_cache("project_size"), std::nullopt);
  manager.update_discovery_cache("project_size", {{"category", "small"}});
  manager.update_discovery_cache("error_patterns", Json::array({"IoError"}));
  // Writing a key again replaces its value in place: project_size keeps its first position in the
  // dump although it was updated last.
  manager.update_discovery_cache("project_size", "large");
  EXPECT_EQ(manager.get_discovery_cache()->dump(), R"({"project_size":"large","error_patterns":["IoError"]})");
  EXPECT_EQ(manager.get_discovery_cache("error_patterns"), Json::array({"IoError"}));
}

TEST_F(WikiTest, BusinessContextLookup) {
  // The .git folder marks root_ as the repository root, against which the relative reference below
  // resolves.
  fs::create_directories(root_ / ".git");
  const WikiStateManager manager(root_ / "wiki", clock_);
  manager.initialize();
  EXPECT_EQ(manager.load_business_context(), Json::object());

  manager.update_business_context_file("wiki/business-context.json");
  // A missing file, invalid JSON and a folder at the path all give an empty map, but bytes that
  // are not valid UTF-8 throw TextDecodingError.
  EXPECT_EQ(manager.load_business_context(), Json::object());  // file missing
  write_bytes(root_ / "wiki" / "business-context.json", R"({"domain": "billing", "terms": [1]})");
  EXPECT_EQ(manager.load_business_context().dump(), R"({"domain":"billing","terms":[1]})");

  write_bytes(root_ / "wiki" / "business-context.json", "{oops");
  EXPECT_EQ(manager.load_business_context(), Json::object());
  write_bytes(root_ / "wiki" / "business-context.json", "\xFF");
  EXPECT_THROW(manager.load_business_context(), TextDecodingError);
  fs::remove(root_ / "wiki" / "business-context.json");
  fs::create_directory(root_ / "wiki" / "business-context.json");  // unreadable: an empty map
  EXPECT_EQ(manager.load_business_context(), Json::object());

  // An absolute reference stands for itself.
  write_bytes(root_ / "abs.json", R"([1, 2])");
  manager.update_business_context_file((root_ / "abs.json").string());
  // The content need not be a map: a JSON list comes back as it is.
  EXPECT_EQ(manager.load_business_context(), Json::array({1, 2}));
}

TEST_F(WikiTest, BusinessContextFallsBackToTheCurrentFolder) {
  // The wiki folder lies in no repository: the root comes from the current folder.
  const fs::path repo = root_ / "repo";
  fs::create_directories(repo / ".git");
  fs::create_directories(repo / "sub");
  write_bytes(repo / "ctx.json", R"({"from": "cwd"})");
  const WikiStateManager manager(root_ / "loose" / "wiki", clock_);
  manager.initialize();
  manager.update_business_context_file("ctx.json");
  // ctx.json resolves against repo, found by going up from the current folder repo/sub.
  ScopedCwd cwd(repo / "sub");
  EXPECT_EQ(manager.load_business_context(), (Json{{"from", "cwd"}}));
}

TEST_F(WikiTest, PromptContextWithState) {
  fs::create_directories(root_ / ".git");
  // The relative wiki folder is resolved from the current folder, which also holds .git.
  ScopedCwd cwd(root_);
  const WikiStateManager manager(fs::path("wiki"), clock_);
  manager.initialize(3, 4, std::vector<std::string>{"core"}, "cli");
  manager.update_stage("01-check-sondex", "completed");
  manager.update_discovery_cache("k", 1);
  Json context = manager.get_context_for_prompt();
  EXPECT_EQ(keys_of(context), (std::vector<std::string>{"wiki_dir", "state_exists", "current_stage", "stages_complete",
                                                        "business_context", "business_context_file",
                                                        "files_at_generation", "symbols_at_generation",
                                                        "components_generated", "discovery_cache", "SONDEX_MODE"}));
  // With no business file set, business_context is an empty map and the reference an empty text;
  // the mode is "cli" because initialize was given it.
  EXPECT_EQ(context.dump(), R"({"wiki_dir":"wiki","state_exists":true,"current_stage":"01-check-sondex",)"
                            R"("stages_complete":["01-check-sondex"],"business_context":{},"business_context_file":"",)"
                            R"("files_at_generation":3,"symbols_at_generation":4,"components_generated":["core"],)"
                            R"("discovery_cache":{"k":1},"SONDEX_MODE":"cli"})");
  manager.update_business_context_file("wiki/bc.json");
  write_bytes(root_ / "wiki" / "bc.json", R"({"a": 1})");
  // The context reads the business file each time it is built, so a file written after the
  // reference was set shows up.
  EXPECT_EQ(manager.get_context_for_prompt()["business_context"], (Json{{"a", 1}}));
}

}  // namespace
}  // namespace quorvel::core::state

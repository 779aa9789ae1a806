// Checks the workflow tables through invariants that hold for every table and through tables of
// the specific facts that matter (counts, ids, terminal stages, transitions and chunks by scope,
// guards and priorities), not through copies of the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "quorvel/base/json.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/prompts/prompts.hpp"
#include "quorvel/core/workflow/configs/laneset/laneset.hpp"
#include "quorvel/core/workflow/configs/rulewright/rulewright.hpp"
#include "quorvel/core/workflow/configs/soundings/soundings.hpp"
#include "quorvel/core/workflow/configs/specify/specify.hpp"
#include "quorvel/core/workflow/registry/registry.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel::core::workflow {
namespace {
namespace fs = std::filesystem;
using definitions::ChunkMap;
using definitions::StageDefinition;
using definitions::WorkflowConfig;

// Resolves a workflow through the registry and throws with the missing name, so a wrong name fails
// the test with a readable message instead of a null dereference; the reference points into the
// registry's own table.
const WorkflowConfig& table(std::string_view name) {
  const WorkflowConfig* found = registry::find_workflow(name);
  if (found == nullptr) throw std::runtime_error("no table " + std::string(name));
  return *found;
}

// Looks a stage up by its 1-based stage number and throws on a number the table lacks, such as 0
// or total_stages() + 1.
const StageDefinition& stage(std::string_view workflow, int num) {
  const StageDefinition* found = table(workflow).get_stage_by_num(num);
  if (found == nullptr) throw std::runtime_error("no stage " + std::to_string(num));
  return *found;
}

// Joins guard names with commas in the order the stage lists them, so the expected strings below
// are order-sensitive and a stage without guards yields the empty string of the "" rows.
std::string guard_names(const StageDefinition& s) {
  std::vector<std::string> names;
  for (const auto& guard : s.guards) names.push_back(guard.name);
  return join(names, ",");
}

// Keeps the stages' order, so comparing the result checks both membership and sequence.
std::vector<std::string> ids(const std::vector<const StageDefinition*>& stages) {
  std::vector<std::string> out;
  for (const StageDefinition* s : stages) out.push_back(s->id);
  return out;
}

// Two digits, `letters` more characters of the form [a-z][0-9]?[a-z]? at most, a hyphen, then a
// hyphenated lower-case name.
bool has_id_form(std::string_view id, bool chunk_fragment) {
  std::size_t i = 0;
  // Two leading digits and at least four characters: "01-a" is the shortest id that passes, since
  // one character must also follow the hyphen.
  if (id.size() < 4 || !std::isdigit(id[0]) || !std::isdigit(id[1])) return false;
  i = 2;
  // One optional lower-case letter after the digits; only a chunk fragment may add a digit and one
  // more letter, so "06c1a-technical-spec-legacy-part1" steps over c, 1 and a to the hyphen at
  // position 5, while the stage id "03a1-x" stops at '1' and fails.
  if (i < id.size() && std::islower(id[i])) {
    ++i;
    if (chunk_fragment && i < id.size() && std::isdigit(id[i])) ++i;
    // That second letter is taken only when a hyphen follows it; otherwise i stays on the letter
    // and the hyphen check below rejects the id.
    if (chunk_fragment && i < id.size() && std::islower(id[i]) && i + 1 < id.size() && id[i + 1] == '-') ++i;
  }
  // Position i must now hold the hyphen with something after it; the rest may mix lower-case
  // letters, digits and hyphens.
  if (i >= id.size() || id[i] != '-' || i + 1 >= id.size()) return false;
  for (++i; i < id.size(); ++i) {
    if (!std::islower(id[i]) && !std::isdigit(id[i]) && id[i] != '-') return false;
  }
  return true;
}

// Chunk numbers must run 1, 2, 3… in the map's order; since expected advances on every entry, {1,
// 2, 4, 5} reports two failures (4 vs 3 and 5 vs 4), and each fragment must have the chunk form.
void expect_chunk_map_form(const ChunkMap& chunks) {
  int expected = 1;
  for (const auto& [number, fragment] : chunks) {
    EXPECT_EQ(number, expected++);
    EXPECT_TRUE(has_id_form(fragment, true)) << fragment;
  }
}

TEST(WorkflowTables, RegistryKnowsEveryTableByItsOwnName) {
  const std::vector<std::string> expected = {
      "specify",   "clarify", "plan",  "tasks",    "checklist",       "analyze",
      "implement", "review",  "tests", "deepwiki", "analyze-project", "generate-guidelines"};
  // Order and count both matter: the registry lists exactly these twelve names in this sequence.
  EXPECT_EQ(registry::workflow_names(), expected);
  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(table(name).name(), name);
  }
  // Lookup is exact and case-sensitive.
  EXPECT_EQ(registry::find_workflow("nope"), nullptr);
  EXPECT_EQ(registry::find_workflow("Specify"), nullptr);
  // Address equality shows the registry hands out the accessors' own objects, under names that
  // need not match the modules: laneset supplies clarify, soundings analyze-project, rulewright
  // generate-guidelines.
  EXPECT_EQ(&table("clarify"), &configs::laneset::CLARIFY_WORKFLOW());
  EXPECT_EQ(&table("analyze-project"), &configs::soundings::SOUNDINGS_WORKFLOW());
  EXPECT_EQ(&table("specify"), &configs::specify::SPECIFY_WORKFLOW());
  EXPECT_EQ(&table("generate-guidelines"), &configs::rulewright::RULEWRIGHT_WORKFLOW());
}

TEST(WorkflowTables, InvariantsHoldInEveryTable) {
  // Checks structural rules on every registered table and each of its stages; the two SCOPED_TRACE
  // calls name workflow and stage on each failure.
  for (const std::string& name : registry::workflow_names()) {
    SCOPED_TRACE(name);
    const WorkflowConfig& w = table(name);
    // ASSERT returns from the whole test, so an empty table ends it before front() or the stage
    // loop reads it.
    ASSERT_FALSE(w.stages().empty());
    EXPECT_FALSE(w.description().empty());
    EXPECT_EQ(w.initial_stage(), w.stages().front().id);
    // "P3" is the widest request (see the cumulative filter test), so this compares stage order
    // with the full list.
    EXPECT_EQ(w.get_stage_order(), ids(w.get_stages_by_priority("P3")));  // numbers follow list order
    std::set<std::string> seen;
    for (std::size_t i = 0; i < w.stages().size(); ++i) {
      const StageDefinition& s = w.stages()[i];
      SCOPED_TRACE(s.id);
      // Numbers are 1-based list positions, which is what lets stage() and get_stage_by_num
      // address a stage by index plus one.
      EXPECT_EQ(s.stage_num, static_cast<int>(i) + 1);
      EXPECT_TRUE(seen.insert(s.id).second) << "id repeated";
      EXPECT_TRUE(has_id_form(s.id, false));
      EXPECT_FALSE(s.title.empty());
      // deepwiki is skipped here because its stages carry several priorities.
      if (name != "deepwiki") {
        EXPECT_EQ(s.priority, "P1");
      }
      // get_stage must return the address of the element inside the table, not a copy.
      EXPECT_EQ(w.get_stage(s.id), &s);
      // The fragment is the id, except for a scope-chunked stage, which starts with its first chunk.
      if (s.chunk_scope_map) {
        EXPECT_EQ(s.fragment, s.get_chunks("A")->begin()->second);
      } else {
        EXPECT_EQ(s.fragment, s.id);
      }
      for (const auto& [key, target] : s.next_states) {
        // Only these three keys are read by get_next_state; any other key, such as "next", would
        // never be taken.
        EXPECT_TRUE(key == "default" || key == "scope_A" || key == "scope_B") << key;
        // Each target must name a stage of the same table.
        EXPECT_NE(w.get_stage(target), nullptr) << target;
      }
      // A terminal stage has no transitions; every other stage moves on whatever the scope.
      if (s.is_terminal) {
        EXPECT_TRUE(s.next_states.empty());
      } else {
        // An empty context reads as scope A and "B" takes the other branch, so these two probes
        // cover both routes.
        EXPECT_TRUE(s.get_next_state(Json::object()).has_value());
        EXPECT_TRUE(s.get_next_state(Json{{"scope", "B"}}).has_value());
      }
      if (s.chunks) expect_chunk_map_form(*s.chunks);
      if (s.chunk_scope_map) {
        for (const auto& [scope, chunks] : *s.chunk_scope_map) {
          EXPECT_TRUE(scope == "A" || scope == "B");
          expect_chunk_map_form(chunks);
        }
      }
      // Each guard's check must hold a callable.
      for (const auto& guard : s.guards) EXPECT_TRUE(guard.check) << guard.name;
    }
    // Numbers just outside 1..total_stages() give nullptr rather than a neighbouring stage.
    EXPECT_EQ(w.get_stage_by_num(0), nullptr);
    EXPECT_EQ(w.get_stage_by_num(w.total_stages() + 1), nullptr);
    // For an all-P1 table every request, lower-case, unknown and empty ones included, returns all
    // stages, since P1 stages are kept at every level.
    for (const char* priority : {"P1", "p2", "p3", "X", ""}) {
      if (name != "deepwiki") {
        EXPECT_EQ(w.get_stages_by_priority(priority).size(), w.stages().size()) << priority;
      }
    }
  }
}

// The deepwiki table is the one with stages of several priorities, in an order that never falls
// (a run resumes after the furthest completed stage, so a wider run must find its stages later).
TEST(WorkflowTables, DeepwikiPriorities) {
  const WorkflowConfig& w = table("deepwiki");
  EXPECT_EQ(ids(w.get_stages_by_priority("P1")),
            (std::vector<std::string>{"01-check-sondex", "02-discover-structure", "03-overview"}));
  // The lower-case request "p2" counts as P2: three P1 stages plus two P2 stages make five.
  EXPECT_EQ(w.get_stages_by_priority("p2").size(), 5u);
  EXPECT_EQ(w.get_stages_by_priority("P3").size(), w.stages().size());
  for (std::size_t i = 1; i < w.stages().size(); ++i) {
    // EXPECT_LE compares the priority texts lexicographically, so "P1" < "P2" < "P3" enforces the
    // non-falling order.
    EXPECT_LE(w.stages()[i - 1].priority, w.stages()[i].priority) << w.stages()[i].id;
  }
  EXPECT_EQ(ids(w.terminal_stages()), std::vector<std::string>{"07-index"});
}

TEST(WorkflowTables, CountsStartsAndEnds) {
  // One row per table except deepwiki, which has its own test; an empty terminal list marks a
  // table that loops without end, as review and tests do.
  struct Row {
    const char* workflow;
    int stages;
    const char* initial;
    std::vector<std::string> terminal;
    const char* description;
  };
  const Row rows[] = {
      {"specify", 6, "01-initialization", {"06-complete"}, "Create feature specifications through structured stages"},
      {"clarify", 3, "01-initialization", {"03-complete"}, "Clarify requirements and resolve ambiguities"},
      {"plan", 4, "01-initialization", {"04-design"}, "Create implementation plan for a feature"},
      {"tasks", 4, "01-initialization", {"04-complete"}, "Generate task breakdown from specifications"},
      {"implement", 5, "01-initialization", {"05-complete"}, "Implement a feature with guidance"},
      {"checklist", 3, "01-initialization", {"03-generate"}, "Generate quality checklist for a feature"},
      {"analyze", 3, "01-setup", {"03-report"}, "Cross-artifact consistency analysis"},
      {"review", 2, "01-review", {}, "Iterative code review and remediation until clean"},
      {"tests", 2, "01-coverage-review", {}, "Iterative test implementation until coverage target is met"},
      {"analyze-project",
       16,
       "01a-initialization",
       {"06-artifacts"},
       "Analyze a codebase for modernization with scope-based branching"},
      {"generate-guidelines",
       4,
       "01-initialization",
       {"04-complete"},
       "Generate coding guidelines from corporate documents and reference projects"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.workflow);
    const WorkflowConfig& w = table(row.workflow);
    EXPECT_EQ(w.total_stages(), row.stages);
    EXPECT_EQ(w.initial_stage(), row.initial);
    EXPECT_EQ(ids(w.terminal_stages()), row.terminal);
    // Descriptions are compared verbatim, case and wording included.
    EXPECT_EQ(w.description(), row.description);
  }
}

TEST(WorkflowTables, StageFactsThatMatter) {
  struct Row {
    const char* workflow;
    int num;
    const char* id;
    const char* title;
    const char* guards;
    bool requires_folder;
    bool creates_folder;
  };
  // The feature guard names joined in their required order, as guard_names produces them.
  const char* FEATURE = "requires_folder_exists,requires_state_exists";
  const char* ITERATION = "requires_max_iterations_not_exceeded";
  // Rows cover only the stages whose facts matter; guards are compared as one comma-joined string,
  // empty for none.
  const Row rows[] = {
      {"specify", 1, "01-initialization", "Initialization", "", false, false},
      {"specify", 2, "02-input-collection", "Input Collection", "", false, false},
      {"specify", 3, "03-branch-setup", "Branch Setup", "requires_feature", false, true},
      {"specify", 4, "04-generate-spec", "Generate Specification", FEATURE, true, false},
      {"specify", 6, "06-complete", "Complete", FEATURE, true, false},
      {"clarify", 2, "02-analyze", "Analyze Requirements", FEATURE, true, false},
      {"plan", 3, "03-research", "Research & Initial Plan", FEATURE, true, false},
      {"tasks", 3, "03-generate", "Generate Tasks", FEATURE, true, false},
      {"implement", 3, "03-load-context", "Load Context", FEATURE, true, false},
      {"implement", 4, "04-execute", "Execute Implementation", FEATURE, true, false},
      {"checklist", 2, "02-clarify", "Clarify Requirements", FEATURE, true, false},
      {"checklist", 3, "03-generate", "Generate Checklist", FEATURE, true, false},
      {"analyze", 2, "02-detection", "Inconsistency Detection", FEATURE, true, false},
      {"review", 1, "01-review", "Deep Review", ITERATION, false, false},
      {"review", 2, "02-remediation", "Remediation", ITERATION, false, false},
      {"tests", 1, "01-coverage-review", "Coverage Review", ITERATION, false, false},
      {"tests", 2, "02-implement-tests", "Implement Tests", ITERATION, false, false},
      {"analyze-project", 1, "01a-initialization", "Setup & Scope", "requires_project_path", false, false},
      {"analyze-project", 2, "01b-input-collection", "Input Collection", "requires_analysis_dir", false, false},
      {"analyze-project", 8, "02e-quality-gates", "Quality Gates", "requires_analysis_dir,requires_scope", false,
       false},
      {"analyze-project", 10, "03b-cross-cutting", "Cross-Cutting Concern Analysis", "requires_analysis_dir", false,
       false},
      {"analyze-project", 13, "04c-report-chunks-7-9", "Report Generation (Chunks 7-9)", "requires_analysis_dir", false,
       false},
      {"analyze-project", 16, "06-artifacts", "Generate Final Artifacts", "requires_analysis_dir", false, false},
      {"generate-guidelines", 2, "02-analyze", "Analyze Sources", "", false, false},
      {"generate-guidelines", 3, "03-generate", "Generate Guidelines", "", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.workflow) + " " + row.id);
    const StageDefinition& s = stage(row.workflow, row.num);
    EXPECT_EQ(s.id, row.id);
    EXPECT_EQ(s.title, row.title);
    EXPECT_EQ(guard_names(s), row.guards);
    EXPECT_EQ(s.requires_folder, row.requires_folder);
    EXPECT_EQ(s.creates_folder, row.creates_folder);
  }
  // Every stage of the six folder-bound feature tables carries the feature guards, and only
  // "specify" stage 3 creates the folder.
  for (const char* name : {"clarify", "plan", "tasks", "implement", "checklist", "analyze"}) {
    // Covers every stage of these tables, starting with each one's first stage.
    for (const StageDefinition& s : table(name).stages()) {
      EXPECT_EQ(guard_names(s), FEATURE) << name << " " << s.id;
      EXPECT_TRUE(s.requires_folder) << name << " " << s.id;
    }
  }
  int creators = 0;
  for (const std::string& name : registry::workflow_names()) {
    // A bool adds as 0 or 1, so creators counts the folder-creating stages across all registered
    // tables.
    for (const StageDefinition& s : table(name).stages()) creators += s.creates_folder;
  }
  EXPECT_EQ(creators, 1);
}

TEST(WorkflowTables, TransitionsByScope) {
  struct Row {
    const char* workflow;
    int num;
    Json context;
    std::optional<std::string> next;
  };
  // An empty object stands for a context without any scope.
  const Json none = Json::object();
  // Stage 8 is the quality gates: only the exact text "B" leads to 03b-cross-cutting, while a
  // missing, empty, lower-case or other scope goes to 03a-full-app, and both branches rejoin at
  // 04a-report-chunks-1-3; review and tests loop back to their first stage.
  const Row rows[] = {
      {"analyze-project", 8, {{"scope", "B"}}, "03b-cross-cutting"},
      {"analyze-project", 8, {{"scope", "A"}}, "03a-full-app"},
      {"analyze-project", 8, none, "03a-full-app"},
      {"analyze-project", 8, {{"scope", ""}}, "03a-full-app"},
      {"analyze-project", 8, {{"scope", "b"}}, "03a-full-app"},
      {"analyze-project", 8, {{"scope", "C"}}, "03a-full-app"},
      {"analyze-project", 9, {{"scope", "B"}}, "04a-report-chunks-1-3"},
      {"analyze-project", 10, {{"scope", "A"}}, "04a-report-chunks-1-3"},
      {"analyze-project", 16, {{"scope", "B"}}, std::nullopt},
      {"review", 1, none, "02-remediation"},
      {"review", 2, {{"scope", "B"}}, "01-review"},
      {"tests", 1, none, "02-implement-tests"},
      {"tests", 2, none, "01-coverage-review"},
      {"specify", 5, {{"scope", "B"}}, "06-complete"},
      {"specify", 6, none, std::nullopt},
      {"clarify", 3, {{"scope", "B"}}, std::nullopt},
      {"plan", 4, none, std::nullopt},
      {"generate-guidelines", 2, {{"scope", "B"}}, "03-generate"},
      {"generate-guidelines", 2, none, "03-generate"},
      {"generate-guidelines", 4, none, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.workflow) + " " + std::to_string(row.num) + " " + row.context.dump());
    // get_next_state yields std::nullopt at a terminal stage, which the rows give as the expected
    // value.
    EXPECT_EQ(stage(row.workflow, row.num).get_next_state(row.context), row.next);
  }
  // Only the quality-gates stage branches.
  for (const std::string& name : registry::workflow_names()) {
    // Each entry pairs a stage id with its distinct targets, so keys that share a target count it
    // once: 0 for terminal stages, 2 for the quality gates, 1 for any other stage.
    for (const auto& [id, targets] : table(name).get_all_transitions()) {
      const bool branching = name == "analyze-project" && id == "02e-quality-gates";
      EXPECT_EQ(targets.size(), table(name).get_stage(id)->is_terminal ? 0u : branching ? 2u : 1u) << name << id;
    }
  }
}

TEST(WorkflowTables, ChunksByScope) {
  struct Row {
    int num;
    const char* scope;
    std::size_t count;
    const char* first;
    const char* last;
  };
  // Stage 9 serves the same four chunks for A and B, stage 10 has B chunks, and stage 16 switches
  // between 13 A chunks and a single B chunk; the "" and "C" rows show any scope but exact "B"
  // falling to A.
  const Row rows[] = {
      {9, "A", 4, "03a1-questions-part1", "03a4-recommendations"},
      {9, "B", 4, "03a1-questions-part1", "03a4-recommendations"},
      {10, "B", 3, "03b1-abstraction-assessment", "03b3-effort-success"},
      {16, "A", 13, "06a1-functional-spec-legacy-part1", "06d-stage-prompts"},
      {16, "B", 1, "06e-cross-cutting-artifacts", "06e-cross-cutting-artifacts"},
      {16, "", 13, "06a1-functional-spec-legacy-part1", "06d-stage-prompts"},
      {16, "C", 13, "06a1-functional-spec-legacy-part1", "06d-stage-prompts"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.num) + " scope " + row.scope);
    const ChunkMap* chunks = stage("analyze-project", row.num).get_chunks(row.scope);
    // ASSERT ends the test before begin() is read on a missing map.
    ASSERT_NE(chunks, nullptr);
    EXPECT_EQ(chunks->size(), row.count);
    // begin and rbegin give the lowest and highest chunk numbers, that is the first and last
    // fragment.
    EXPECT_EQ(chunks->begin()->second, row.first);
    EXPECT_EQ(chunks->rbegin()->second, row.last);
  }
  // Chunk number 7 of scope A, looked up by key.
  EXPECT_EQ(stage("analyze-project", 16).get_chunks("A")->at(7), "06c1a-technical-spec-legacy-part1");
  // Only stages 9, 10 and 16 of analyze-project are chunked.
  for (const std::string& name : registry::workflow_names()) {
    for (const StageDefinition& s : table(name).stages()) {
      const bool chunked = name == "analyze-project" && (s.stage_num == 9 || s.stage_num == 10 || s.stage_num == 16);
      EXPECT_EQ(s.is_chunked(), chunked) << name << " " << s.id;
      if (!chunked) {
        // An unchunked stage returns nullptr for any scope, B included.
        EXPECT_EQ(s.get_chunks("B"), nullptr);
      }
    }
  }
  // Chunk fragments are not stages: get_stage knows only stage ids.
  EXPECT_EQ(table("analyze-project").get_stage("06a1-functional-spec-legacy-part1"), nullptr);
}

class TableGuardsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(root_ / ".git");  // the repository root for the configuration lookup
  }
  // Collects the names of the failing guards, in guard order, through each failure's pointer back
  // to its guard.
  static std::vector<std::string> failed(const StageDefinition& s, const Json& context) {
    std::vector<std::string> names;
    for (const auto& failure : s.validate_guards(context)) names.push_back(failure.guard->name);
    return names;
  }
  // Declaration order matters: root_ reads temp_.path() and cwd_ enters root_, so each member is
  // built after the one it uses; on teardown the working directory is restored before the folder
  // goes.
  quorvel::testing::TempDir temp_;
  fs::path root_ = temp_.path();
  quorvel::testing::ScopedCwd cwd_{root_};
};

TEST_F(TableGuardsTest, AnalyzeProjectGuards) {
  fs::create_directory(root_ / "project");
  // The project folder exists, so stage 1's requires_project_path passes while every later stage
  // lacks analysis_dir.
  const Json project_only = {{"project_path", (root_ / "project").string()}};
  EXPECT_TRUE(failed(stage("analyze-project", 1), project_only).empty());
  // Stage 8 is inside this loop, so a context with no scope at all passes requires_scope; only a
  // present but unaccepted scope fails it.
  for (int num = 2; num <= 16; ++num) {
    EXPECT_EQ(failed(stage("analyze-project", num), project_only), std::vector<std::string>{"requires_analysis_dir"})
        << num;
  }
  // Without analysis_dir and with lower-case "b", stage 8 reports both of its guards in the order
  // it lists them.
  EXPECT_EQ(failed(stage("analyze-project", 8), {{"scope", "b"}}),
            (std::vector<std::string>{"requires_analysis_dir", "requires_scope"}));
  const Json ready = {{"analysis_dir", (root_ / "project").string()}, {"scope", "B"}};
  // An existing folder as analysis_dir plus scope "B" clears every stage from 2 to 16.
  for (int num = 2; num <= 16; ++num) EXPECT_TRUE(failed(stage("analyze-project", num), ready).empty()) << num;
  // A scope the transitions would read as "A" still stops the run at the quality gates.
  const Json odd_scope = {{"analysis_dir", (root_ / "project").string()}, {"scope", "C"}};
  // Stage 7 has no scope guard, so the odd scope is stopped only at stage 8.
  EXPECT_TRUE(failed(stage("analyze-project", 7), odd_scope).empty());
  EXPECT_EQ(failed(stage("analyze-project", 8), odd_scope), std::vector<std::string>{"requires_scope"});
}

TEST_F(TableGuardsTest, SpecifyAndFeatureGuards) {
  const Json empty = Json::object();
  EXPECT_TRUE(failed(stage("specify", 1), empty).empty());
  EXPECT_TRUE(failed(stage("specify", 2), empty).empty());
  // A feature of only spaces counts as missing.
  EXPECT_EQ(failed(stage("specify", 3), {{"feature", "  "}}), std::vector<std::string>{"requires_feature"});
  EXPECT_TRUE(failed(stage("specify", 3), {{"feature", "login"}}).empty());
  const std::vector<std::string> both = {"requires_folder_exists", "requires_state_exists"};
  const Json missing = {{"feature_dir", (root_ / "specs" / "001-x").string()}};
  // A feature_dir under the temp root that does not exist yet fails both guards, on specify and
  // clarify alike.
  EXPECT_EQ(failed(stage("specify", 4), missing), both);
  EXPECT_EQ(failed(stage("clarify", 1), missing), both);
  // The boolean flags alone satisfy both guards without any folder on disk.
  EXPECT_TRUE(failed(stage("plan", 2), {{"folder_exists", true}, {"state_exists", true}}).empty());
  fs::create_directories(root_ / "specs" / "001-x" / ".state");
  // With the folder and its .state directory created, the folder guard passes while
  // requires_state_exists still fails.
  EXPECT_EQ(failed(stage("specify", 6), missing), std::vector<std::string>{"requires_state_exists"});
}

TEST_F(TableGuardsTest, IterationGuardsNameTheirWorkflowAndStopTheLoop) {
  for (const char* name : {"review", "tests"}) {
    SCOPED_TRACE(name);
    for (const StageDefinition& s : table(name).stages()) {
      // Each stage of review and tests carries exactly one guard, the iteration guard.
      ASSERT_EQ(s.guards.size(), 1u);
      EXPECT_TRUE(starts_with(s.guards[0].error_message, "The " + std::string(name) + " workflow has reached"));
      // In this fresh repository 9 iterations pass and 10 fail.
      EXPECT_TRUE(failed(s, {{"iterations", 9}}).empty());
      EXPECT_EQ(failed(s, {{"iterations", 10}}).size(), 1u);
    }
  }
  // The helper builds guards for the workflow name it is given, and their message names that
  // workflow.
  EXPECT_TRUE(starts_with(configs::laneset::_iteration_guards("tests")[0].error_message, "The tests workflow"));
  // The feature guard helper yields two guards.
  EXPECT_EQ(configs::laneset::_feature_guards().size(), 2u);
}

// The catalogue keeps its own copy of each order, so that the state store loads no table.
TEST(PromptCatalogue, StageOrderMatchesTheTables) {
  for (const std::string& name : registry::workflow_names()) {
    // Each registered table's order must equal the catalogue's copy.
    EXPECT_EQ(prompts::get_stage_order(name), table(name).get_stage_order()) << name;
  }
  EXPECT_EQ(prompts::get_stage_order("generate-guidelines"),
            (std::vector<std::string>{"01-initialization", "02-analyze", "03-generate", "04-complete"}));
  // An unregistered name gives an empty order rather than an error.
  EXPECT_TRUE(prompts::get_stage_order("create-feature").empty());
}

}  // namespace
}  // namespace quorvel::core::workflow

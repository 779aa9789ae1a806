/*
 * Exercises the workflow definition types directly: Guard::validate turning a check's result or
 * exception into a pass flag and message, StageDefinition running all its guards and picking
 * chunks and the next stage by scope, and WorkflowConfig validating its stages on construction and
 * answering lookups. Small builders make guards and stages with only the fields a test needs, so
 * each table row varies one input. The rows pin the edge cases: exact "B" against every other
 * scope, first-fault reporting, repeated ids and numbers, and a priority filter that keeps stages
 * whose priority is not exactly P2 or P3.
 */
#include "quorvel/core/workflow/definitions/definitions.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/json.hpp"

namespace quorvel::core::workflow::definitions {
namespace {

// Every guard gets the same error type and recovery command; only name, check and message vary,
// with "failed" as the default message.
Guard make_guard(std::string name, GuardCheck check, std::string message = "failed") {
  return {.name = std::move(name),
          .check = std::move(check),
          .error_type = "Type",
          .error_message = std::move(message),
          .recovery_cmd = "vuzadureda fix"};
}

// Fragment and title repeat the id, and transitions and terminal flag default to none and false,
// so a bare call gives a non-terminal stage with no way out.
StageDefinition stage(std::string id, int num, Transitions next = {}, bool terminal = false) {
  return {
      .id = id, .stage_num = num, .fragment = id, .title = id, .next_states = std::move(next), .is_terminal = terminal};
}

// Returns what() of an InvalidValueError thrown by build, or "<no error>" when build returns; any
// other exception escapes and fails the test.
std::string error_of(const std::function<void()>& build) {
  try {
    build();
  } catch (const InvalidValueError& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(GuardValidate, ResultsForPassFailAndThrow) {
  struct Row {
    const char* name;
    GuardCheck check;
    std::string message;
    bool passed;
    std::optional<std::string> expected;
  };
  // A pass gives no message, a failure returns the guard's own message even when empty, and a
  // throwing check gives "Guard check failed: " plus what(); a thrown int has no text, so only the
  // prefix remains.
  const Row rows[] = {
      {"passes", [](const Json&) { return true; }, "m", true, std::nullopt},
      {"fails with own message", [](const Json&) { return false; }, "m", false, "m"},
      {"empty message kept", [](const Json&) { return false; }, "", false, ""},
      {"throw with text", [](const Json&) -> bool { throw std::runtime_error("x"); }, "m", false,
       "Guard check failed: x"},
      {"throw without text", [](const Json&) -> bool { throw TypeError(""); }, "m", false, "Guard check failed: "},
      {"throw of a non-exception", [](const Json&) -> bool { throw 3; }, "m", false, "Guard check failed: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // validate returns a pass flag and an optional message, unpacked here.
    const auto [passed, message] = make_guard("g", row.check, row.message).validate(Json::object());
    EXPECT_EQ(passed, row.passed);
    EXPECT_EQ(message, row.expected);
  }
}

TEST(GuardValidate, CheckSeesTheContext) {
  Json seen;
  const Guard guard = make_guard("g", [&seen](const Json& context) {
    seen = context;
    return true;
  });
  guard.validate(Json{{"feature", "x"}});
  EXPECT_EQ(seen, (Json{{"feature", "x"}}));
}

TEST(StageGuards, EveryGuardRunsAndFailuresKeepGuardOrder) {
  int calls = 0;
  StageDefinition s = stage("01-a", 1);
  // The first guard fails and the third throws, yet all three run: validate_guards does not stop
  // at the first failure.
  s.guards = {make_guard(
                  "first", [&](const Json&) { return ++calls, false; }, "one"),
              make_guard("second", [&](const Json&) { return ++calls, true; }),
              make_guard("third", [&](const Json&) -> bool {
                ++calls;
                throw std::runtime_error("boom");
              })};
  const auto failures = s.validate_guards(Json::object());
  EXPECT_EQ(calls, 3);
  ASSERT_EQ(failures.size(), 2u);
  // Each failure points at the element of s.guards itself, not at a copy.
  EXPECT_EQ(failures[0].guard, &s.guards[0]);
  EXPECT_EQ(failures[0].message, "one");
  EXPECT_EQ(failures[1].guard, &s.guards[2]);
  EXPECT_EQ(failures[1].message, "Guard check failed: boom");
  // A stage without guards reports no failures.
  EXPECT_TRUE(stage("02-b", 2).validate_guards(Json::object()).empty());
}

TEST(StageChunks, ScopeMapWinsAndUnknownScopesCountAsA) {
  const ChunkMap a = {{1, "a1"}}, b = {{1, "b1"}}, plain = {{1, "p1"}};
  struct Row {
    const char* name;
    std::optional<ChunkMap> chunks;
    std::optional<ChunkScopeMap> scope_map;
    std::string scope;
    bool chunked;
    std::optional<ChunkMap> expected;
  };
  // is_chunked is true once either map is set, even empty; a non-empty scope map decides alone
  // (exact "B" picks B, any other scope picks A, a missing B falls back to A, a missing A gives
  // nullptr rather than the plain chunks), and only an empty scope map falls through to chunks.
  const Row rows[] = {
      {"no chunks", std::nullopt, std::nullopt, "A", false, std::nullopt},
      {"empty chunks are chunks", ChunkMap{}, std::nullopt, "A", true, ChunkMap{}},
      {"empty scope map, no chunks", std::nullopt, ChunkScopeMap{}, "A", true, std::nullopt},
      {"empty scope map falls to chunks", plain, ChunkScopeMap{}, "B", true, plain},
      {"B entry", plain, ChunkScopeMap{{"A", a}, {"B", b}}, "B", true, b},
      {"lower-case b is A", plain, ChunkScopeMap{{"A", a}, {"B", b}}, "b", true, a},
      {"empty scope is A", plain, ChunkScopeMap{{"A", a}, {"B", b}}, "", true, a},
      {"other letter is A", plain, ChunkScopeMap{{"A", a}, {"B", b}}, "C", true, a},
      {"B only, scope B", plain, ChunkScopeMap{{"B", b}}, "B", true, b},
      {"B only, scope A gives none, not chunks", plain, ChunkScopeMap{{"B", b}}, "A", true, std::nullopt},
      {"missing scope entry falls back to A", std::nullopt, ChunkScopeMap{{"A", a}}, "B", true, a},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StageDefinition s = stage("09-x", 9);
    s.chunks = row.chunks;
    s.chunk_scope_map = row.scope_map;
    EXPECT_EQ(s.is_chunked(), row.chunked);
    const ChunkMap* got = s.get_chunks(row.scope);
    // ASSERT stops the row before *row.expected or *got could be read on a missing value.
    ASSERT_EQ(got != nullptr, row.expected.has_value());
    if (got) {
      EXPECT_EQ(*got, *row.expected);
    }
  }
}

TEST(StageNextState, ScopeKeyBeatsDefault) {
  const Transitions all = {{"scope_A", "X"}, {"scope_B", "Y"}, {"default", "D"}};
  struct Row {
    const char* name;
    Transitions next;
    bool terminal;
    Json context;
    std::optional<std::string> expected;
  };
  // Text "B" takes scope_B; any other value, a non-text scope or a non-object context included,
  // takes scope_A; if that key is absent default is used, even when written first, else nothing; a
  // terminal stage answers nullopt whatever its transitions.
  const Row rows[] = {
      {"no scope takes scope_A", all, false, Json::object(), "X"},
      {"empty scope takes scope_A", all, false, {{"scope", ""}}, "X"},
      {"lower-case b takes scope_A", all, false, {{"scope", "b"}}, "X"},
      {"scope that is no text takes scope_A", all, false, {{"scope", 2}}, "X"},
      {"B takes scope_B", all, false, {{"scope", "B"}}, "Y"},
      {"default found after the scope key order", {{"default", "D"}, {"scope_B", "Y"}}, false, {{"scope", "B"}}, "Y"},
      {"other scope key unused", {{"scope_A", "X"}, {"default", "D"}}, false, {{"scope", "B"}}, "D"},
      {"scope_A alone, B gives none", {{"scope_A", "X"}}, false, {{"scope", "B"}}, std::nullopt},
      {"unknown key never chosen", {{"next", "Z"}}, false, Json::object(), std::nullopt},
      {"terminal with transitions", all, true, Json::object(), std::nullopt},
      {"no transitions", {}, false, Json::object(), std::nullopt},
      {"context that is no object", all, false, Json::array(), "X"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(stage("01-a", 1, row.next, row.terminal).get_next_state(row.context), row.expected);
  }
}

TEST(WorkflowConfigValidation, ReportsTheFirstFault) {
  struct Row {
    const char* name;
    std::string initial;
    std::vector<StageDefinition> stages;
    std::string expected;
  };
  // The initial stage is checked before any transition, then stages in list order and each stage's
  // transitions in written order, so {scope_B: x1, default: x2} reports x1; only the first fault
  // is raised.
  const Row rows[] = {
      {"empty stages", "", {}, "Initial stage '' not found in stages"},
      {"unknown initial before bad transition",
       "zz",
       {stage("01-a", 1, {{"default", "nowhere"}})},
       "Initial stage 'zz' not found in stages"},
      {"earlier stage reported",
       "01-a",
       {stage("01-a", 1, {{"default", "x1"}}), stage("02-b", 2, {{"default", "x2"}})},
       "Stage '01-a' has transition to unknown stage 'x1'"},
      {"first entry of a stage reported",
       "01-a",
       {stage("01-a", 1, {{"scope_B", "x1"}, {"default", "x2"}})},
       "Stage '01-a' has transition to unknown stage 'x1'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Constructing alone runs the validation; the object is discarded.
    EXPECT_EQ(error_of([&] { WorkflowConfig("w", row.initial, row.stages); }), row.expected);
  }
  // Loops and a workflow without terminal stage are valid.
  const WorkflowConfig loop("w", "01-a",
                            {stage("01-a", 1, {{"default", "01-a"}}), stage("02-b", 2, {{"default", "01-a"}})});
  EXPECT_TRUE(loop.terminal_stages().empty());
}

const WorkflowConfig& broken_table() {
  // A throwing initializer leaves a function-local static uninitialized, so C++ retries it on the
  // next call and each call throws again.
  static const WorkflowConfig table("broken", "01-a", {stage("01-a", 1, {{"default", "missing"}})});
  return table;
}

TEST(WorkflowConfigValidation, StaticTableRaisesAtEveryUseInsteadOfAborting) {
  EXPECT_THROW(broken_table(), InvalidValueError);
  EXPECT_THROW(broken_table(), InvalidValueError);
}

TEST(WorkflowConfigQueries, RepeatedIdsAndNumbers) {
  // Ids and numbers repeat: numbers 1, 3, 2, 2 sort to 01-a, 02-b (index 2), 03-c, 02-b (index 1),
  // equal numbers keeping list order.
  const WorkflowConfig w("w", "01-a",
                         {stage("01-a", 1, {{"default", "02-b"}}), stage("02-b", 3, {{"default", "02-b"}}),
                          stage("02-b", 2, {{"default", "01-a"}, {"scope_B", "01-a"}}), stage("03-c", 2, {}, true)},
                         "desc");
  EXPECT_EQ(w.name(), "w");
  EXPECT_EQ(w.description(), "desc");
  // total_stages counts list entries, repeats included.
  EXPECT_EQ(w.total_stages(), 4);
  // get_stage returns the later of the two 02-b stages, and get_stage_by_num(2) the first stage
  // numbered 2, here the same element.
  EXPECT_EQ(w.get_stage("02-b"), &w.stages()[2]);
  EXPECT_EQ(w.get_stage("nope"), nullptr);
  EXPECT_EQ(w.get_stage_by_num(2), &w.stages()[2]);
  EXPECT_EQ(w.get_stage_by_num(0), nullptr);
  EXPECT_EQ(w.get_stage_order(), (std::vector<std::string>{"01-a", "02-b", "03-c", "02-b"}));
  const auto transitions = w.get_all_transitions();
  // One entry per distinct id: the 02-b entry carries the later stage's transitions, whose two
  // keys both lead to 01-a and collapse into one target.
  ASSERT_EQ(transitions.size(), 3u);
  EXPECT_EQ(transitions[1].first, "02-b");
  EXPECT_EQ(transitions[1].second, (std::vector<std::string>{"01-a"}));
  // The terminal 03-c keeps an entry, with no targets.
  EXPECT_TRUE(transitions[2].second.empty());
  ASSERT_EQ(w.terminal_stages().size(), 1u);
  EXPECT_EQ(w.terminal_stages()[0]->id, "03-c");
}

TEST(WorkflowConfigQueries, AllTransitionsAreDistinct) {
  const WorkflowConfig w("w", "01-a",
                         {stage("01-a", 1, {{"scope_A", "02-x"}, {"scope_B", "03-y"}, {"default", "02-x"}}),
                          stage("02-x", 2), stage("03-y", 3)});
  // Targets are distinct but in no fixed order, so they are sorted first; 02-x appears once though
  // two keys lead to it.
  auto targets = w.get_all_transitions()[0].second;
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::string>{"02-x", "03-y"}));
}

TEST(WorkflowConfigQueries, PriorityFilterIsCumulative) {
  auto with_priority = [](std::string id, int num, std::string priority) {
    StageDefinition s = stage(id, num);
    s.priority = std::move(priority);
    return s;
  };
  const WorkflowConfig w(
      "w", "01-p1",
      {with_priority("01-p1", 1, "P1"), with_priority("02-p2", 2, "P2"), with_priority("03-p3", 3, "P3"),
       with_priority("04-lower", 4, "p2"), with_priority("05-odd", 5, "high")});
  struct Row {
    const char* request;
    std::vector<std::string> expected;
  };
  // Request "P1" drops the P2 and P3 stages but keeps "p2" and "high"; as a request "p2" means P2,
  // and an empty or unknown request such as "P4" keeps every stage.
  const Row rows[] = {
      {"P1", {"01-p1", "04-lower", "05-odd"}},
      {"P2", {"01-p1", "02-p2", "04-lower", "05-odd"}},
      {"p2", {"01-p1", "02-p2", "04-lower", "05-odd"}},
      {"P3", {"01-p1", "02-p2", "03-p3", "04-lower", "05-odd"}},
      {"", {"01-p1", "02-p2", "03-p3", "04-lower", "05-odd"}},
      {"P4", {"01-p1", "02-p2", "03-p3", "04-lower", "05-odd"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request);
    std::vector<std::string> ids;
    for (const StageDefinition* s : w.get_stages_by_priority(row.request)) ids.push_back(s->id);
    EXPECT_EQ(ids, row.expected);
  }
}

}  // namespace
}  // namespace quorvel::core::workflow::definitions

/*
 * Defines the stage tables of the laneset workflows. Six are linear, and each of their stages
 * carries the feature guards and requires_folder, ending in one terminal stage. Two, "review" and
 * "tests", are loops whose stages carry only the iteration guard bound to their own workflow name.
 * Each accessor builds its table in a function-local static on the first call; C++ runs that
 * initialization once even with concurrent first calls, and every later call returns the same
 * object. In the linear tables each stage's "default" next state names the following row's id.
 */
#include "quorvel/core/workflow/configs/laneset/laneset.hpp"

#include "quorvel/core/workflow/guards/guards.hpp"

namespace quorvel::core::workflow::configs::laneset {

// Returns a new vector on each call, so no two stages share a guard list. requires_folder_exists()
// comes before requires_state_exists().
std::vector<Guard> _feature_guards() { return {guards::requires_folder_exists(), guards::requires_state_exists()}; }

// The workflow name is handed to the guard builder. Passing a name other than the table's own
// would bind the stage's guard to that other name.
std::vector<Guard> _iteration_guards(std::string_view workflow) {
  return {guards::requires_max_iterations_not_exceeded(workflow)};
}

// One row per stage; every stage gets its own guard list from a fresh builder call.
// clang-format off

const WorkflowConfig& CLARIFY_WORKFLOW() {
  // The arguments are the workflow name, the id of the start stage (here the first row), the rows,
  // then the description. The designated initializers must keep StageDefinition's member order
  // (guards before next_states, requires_folder before is_terminal); omitted members take their
  // defaults.
  static const WorkflowConfig table("clarify", "01-initialization", {
      {.id = "01-initialization", .stage_num = 1, .fragment = "01-initialization", .title = "Initialization", .guards = _feature_guards(), .next_states = {{"default", "02-analyze"}}, .requires_folder = true},
      {.id = "02-analyze", .stage_num = 2, .fragment = "02-analyze", .title = "Analyze Requirements", .guards = _feature_guards(), .next_states = {{"default", "03-complete"}}, .requires_folder = true},
      {.id = "03-complete", .stage_num = 3, .fragment = "03-complete", .title = "Complete", .guards = _feature_guards(), .requires_folder = true, .is_terminal = true},
  }, "Clarify requirements and resolve ambiguities");
  // The reference stays valid for the rest of the program, because the static is never rebuilt.
  return table;
}

const WorkflowConfig& PLAN_WORKFLOW() {
  // Four stages run from initialization through setup and research to design. The terminal design
  // stage has no next_states.
  static const WorkflowConfig table("plan", "01-initialization", {
      {.id = "01-initialization", .stage_num = 1, .fragment = "01-initialization", .title = "Initialization", .guards = _feature_guards(), .next_states = {{"default", "02-setup"}}, .requires_folder = true},
      {.id = "02-setup", .stage_num = 2, .fragment = "02-setup", .title = "Setup", .guards = _feature_guards(), .next_states = {{"default", "03-research"}}, .requires_folder = true},
      {.id = "03-research", .stage_num = 3, .fragment = "03-research", .title = "Research & Initial Plan", .guards = _feature_guards(), .next_states = {{"default", "04-design"}}, .requires_folder = true},
      {.id = "04-design", .stage_num = 4, .fragment = "04-design", .title = "Design", .guards = _feature_guards(), .requires_folder = true, .is_terminal = true},
  }, "Create implementation plan for a feature");
  return table;
}

const WorkflowConfig& TASKS_WORKFLOW() {
  // Same shape as "plan", but stage 3 generates tasks and the terminal stage is 04-complete.
  static const WorkflowConfig table("tasks", "01-initialization", {
      {.id = "01-initialization", .stage_num = 1, .fragment = "01-initialization", .title = "Initialization", .guards = _feature_guards(), .next_states = {{"default", "02-setup"}}, .requires_folder = true},
      {.id = "02-setup", .stage_num = 2, .fragment = "02-setup", .title = "Setup", .guards = _feature_guards(), .next_states = {{"default", "03-generate"}}, .requires_folder = true},
      {.id = "03-generate", .stage_num = 3, .fragment = "03-generate", .title = "Generate Tasks", .guards = _feature_guards(), .next_states = {{"default", "04-complete"}}, .requires_folder = true},
      {.id = "04-complete", .stage_num = 4, .fragment = "04-complete", .title = "Complete", .guards = _feature_guards(), .requires_folder = true, .is_terminal = true},
  }, "Generate task breakdown from specifications");
  return table;
}

const WorkflowConfig& IMPLEMENT_WORKFLOW() {
  // Five stages, the longest of the linear tables; stage 03-load-context sits between setup and
  // execution.
  static const WorkflowConfig table("implement", "01-initialization", {
      {.id = "01-initialization", .stage_num = 1, .fragment = "01-initialization", .title = "Initialization", .guards = _feature_guards(), .next_states = {{"default", "02-setup"}}, .requires_folder = true},
      {.id = "02-setup", .stage_num = 2, .fragment = "02-setup", .title = "Setup", .guards = _feature_guards(), .next_states = {{"default", "03-load-context"}}, .requires_folder = true},
      {.id = "03-load-context", .stage_num = 3, .fragment = "03-load-context", .title = "Load Context", .guards = _feature_guards(), .next_states = {{"default", "04-execute"}}, .requires_folder = true},
      {.id = "04-execute", .stage_num = 4, .fragment = "04-execute", .title = "Execute Implementation", .guards = _feature_guards(), .next_states = {{"default", "05-complete"}}, .requires_folder = true},
      {.id = "05-complete", .stage_num = 5, .fragment = "05-complete", .title = "Complete", .guards = _feature_guards(), .requires_folder = true, .is_terminal = true},
  }, "Implement a feature with guidance");
  return table;
}

const WorkflowConfig& CHECKLIST_WORKFLOW() {
  // Three stages, with clarification as the middle step and the terminal stage generating the
  // checklist.
  static const WorkflowConfig table("checklist", "01-initialization", {
      {.id = "01-initialization", .stage_num = 1, .fragment = "01-initialization", .title = "Initialization", .guards = _feature_guards(), .next_states = {{"default", "02-clarify"}}, .requires_folder = true},
      {.id = "02-clarify", .stage_num = 2, .fragment = "02-clarify", .title = "Clarify Requirements", .guards = _feature_guards(), .next_states = {{"default", "03-generate"}}, .requires_folder = true},
      {.id = "03-generate", .stage_num = 3, .fragment = "03-generate", .title = "Generate Checklist", .guards = _feature_guards(), .requires_folder = true, .is_terminal = true},
  }, "Generate quality checklist for a feature");
  return table;
}

const WorkflowConfig& ANALYZE_WORKFLOW() {
  // Unlike the other linear tables, this one starts at "01-setup" and has no "01-initialization"
  // stage. Its start-stage argument therefore differs from theirs.
  static const WorkflowConfig table("analyze", "01-setup", {
      {.id = "01-setup", .stage_num = 1, .fragment = "01-setup", .title = "Setup", .guards = _feature_guards(), .next_states = {{"default", "02-detection"}}, .requires_folder = true},
      {.id = "02-detection", .stage_num = 2, .fragment = "02-detection", .title = "Inconsistency Detection", .guards = _feature_guards(), .next_states = {{"default", "03-report"}}, .requires_folder = true},
      {.id = "03-report", .stage_num = 3, .fragment = "03-report", .title = "Generate Report", .guards = _feature_guards(), .requires_folder = true, .is_terminal = true},
  }, "Cross-artifact consistency analysis");
  return table;
}

// "review" and "tests" are loops of two stages with no terminal stage; only the iteration guard
// ends them.
const WorkflowConfig& REVIEW_WORKFLOW() {
  // The start stage is 01-review, and 02-remediation's default next state leads back to it, so a
  // run visits stage_num 1, 2, 1, 2 and so on.
  static const WorkflowConfig table("review", "01-review", {
      {.id = "01-review", .stage_num = 1, .fragment = "01-review", .title = "Deep Review", .guards = _iteration_guards("review"), .next_states = {{"default", "02-remediation"}}},
      {.id = "02-remediation", .stage_num = 2, .fragment = "02-remediation", .title = "Remediation", .guards = _iteration_guards("review"), .next_states = {{"default", "01-review"}}},
  }, "Iterative code review and remediation until clean");
  return table;
}

const WorkflowConfig& TESTS_WORKFLOW() {
  // Same two-stage cycle as "review": 02-implement-tests returns to 01-coverage-review. The guards
  // are bound to "tests", which matches this table's name argument.
  static const WorkflowConfig table("tests", "01-coverage-review", {
      {.id = "01-coverage-review", .stage_num = 1, .fragment = "01-coverage-review", .title = "Coverage Review", .guards = _iteration_guards("tests"), .next_states = {{"default", "02-implement-tests"}}},
      {.id = "02-implement-tests", .stage_num = 2, .fragment = "02-implement-tests", .title = "Implement Tests", .guards = _iteration_guards("tests"), .next_states = {{"default", "01-coverage-review"}}},
  }, "Iterative test implementation until coverage target is met");
  // Like the other accessors, this returns the one static table; callers must not expect a fresh
  // copy per call.
  return table;
}

// clang-format on

}  // namespace quorvel::core::workflow::configs::laneset

/*
 * Builds the sixteen-row stage table for "analyze-project" and wraps it in one WorkflowConfig,
 * built on first use. Stage 1 checks that project_path names a directory; every later stage needs
 * analysis_dir to name one, and the quality gates also check the scope value. From there the
 * context's scope picks stage 9 or 10, whose fixed chunk lists are the same under either scope,
 * and both continue at stage 11. The final stage picks its chunk list by scope through
 * chunk_scope_map.
 */
#include "quorvel/core/workflow/configs/soundings/soundings.hpp"

#include "quorvel/core/workflow/guards/guards.hpp"

namespace quorvel::core::workflow::configs::soundings {

using definitions::StageDefinition;
using definitions::WorkflowConfig;
using guards::requires_analysis_dir;
using guards::requires_project_path;
using guards::requires_scope;

namespace {

// One row per stage; every stage gets its own guards, transition map and chunk maps.
// clang-format off
std::vector<StageDefinition> soundings_stages() {
  // Each guard factory call makes a new Guard, so rows share no guard records and a GuardFailure
  // pointer refers to its own stage. Stage numbers run 1 to 16 in table order, though a run passes
  // through only one of stages 9 and 10. get_stage_order and get_stage_by_num go by these numbers,
  // not by list position.
  return {
      {.id = "01a-initialization", .stage_num = 1, .fragment = "01a-initialization", .title = "Setup & Scope", .guards = {requires_project_path()}, .next_states = {{"default", "01b-input-collection"}}},
      {.id = "01b-input-collection", .stage_num = 2, .fragment = "01b-input-collection", .title = "Input Collection", .guards = {requires_analysis_dir()}, .next_states = {{"default", "01c-script-execution"}}},
      {.id = "01c-script-execution", .stage_num = 3, .fragment = "01c-script-execution", .title = "Script Execution", .guards = {requires_analysis_dir()}, .next_states = {{"default", "02a-category-scan"}}},
      {.id = "02a-category-scan", .stage_num = 4, .fragment = "02a-category-scan", .title = "Category Scan", .guards = {requires_analysis_dir()}, .next_states = {{"default", "02b-deep-dive"}}},
      {.id = "02b-deep-dive", .stage_num = 5, .fragment = "02b-deep-dive", .title = "Deep Dive Analysis", .guards = {requires_analysis_dir()}, .next_states = {{"default", "02c-config-analysis"}}},
      {.id = "02c-config-analysis", .stage_num = 6, .fragment = "02c-config-analysis", .title = "Configuration Analysis", .guards = {requires_analysis_dir()}, .next_states = {{"default", "02d-test-audit"}}},
      {.id = "02d-test-audit", .stage_num = 7, .fragment = "02d-test-audit", .title = "Test Audit", .guards = {requires_analysis_dir()}, .next_states = {{"default", "02e-quality-gates"}}},
      {.id = "02e-quality-gates", .stage_num = 8, .fragment = "02e-quality-gates", .title = "Quality Gates", .guards = {requires_analysis_dir(), requires_scope()}, .next_states = {{"scope_A", "03a-full-app"}, {"scope_B", "03b-cross-cutting"}, {"default", "03a-full-app"}}},
      {.id = "03a-full-app", .stage_num = 9, .fragment = "03a-full-app", .title = "Full Application Analysis", .guards = {requires_analysis_dir()}, .next_states = {{"default", "04a-report-chunks-1-3"}},
       .chunks = {{{1, "03a1-questions-part1"}, {2, "03a2-questions-part2"}, {3, "03a3-validation-scoring"}, {4, "03a4-recommendations"}}}},
      {.id = "03b-cross-cutting", .stage_num = 10, .fragment = "03b-cross-cutting", .title = "Cross-Cutting Concern Analysis", .guards = {requires_analysis_dir()}, .next_states = {{"default", "04a-report-chunks-1-3"}},
       .chunks = {{{1, "03b1-abstraction-assessment"}, {2, "03b2-migration-strategy"}, {3, "03b3-effort-success"}}}},
      {.id = "04a-report-chunks-1-3", .stage_num = 11, .fragment = "04a-report-chunks-1-3", .title = "Report Generation (Chunks 1-3)", .guards = {requires_analysis_dir()}, .next_states = {{"default", "04b-report-chunks-4-6"}}},
      {.id = "04b-report-chunks-4-6", .stage_num = 12, .fragment = "04b-report-chunks-4-6", .title = "Report Generation (Chunks 4-6)", .guards = {requires_analysis_dir()}, .next_states = {{"default", "04c-report-chunks-7-9"}}},
      {.id = "04c-report-chunks-7-9", .stage_num = 13, .fragment = "04c-report-chunks-7-9", .title = "Report Generation (Chunks 7-9)", .guards = {requires_analysis_dir()}, .next_states = {{"default", "04d-report-verification"}}},
      {.id = "04d-report-verification", .stage_num = 14, .fragment = "04d-report-verification", .title = "Report Verification", .guards = {requires_analysis_dir()}, .next_states = {{"default", "05a-executive-summary"}}},
      {.id = "05a-executive-summary", .stage_num = 15, .fragment = "05a-executive-summary", .title = "Executive Summary", .guards = {requires_analysis_dir()}, .next_states = {{"default", "06-artifacts"}}},
      // The last stage's own fragment is its first scope-"A" chunk.
      {.id = "06-artifacts", .stage_num = 16, .fragment = "06a1-functional-spec-legacy-part1", .title = "Generate Final Artifacts", .guards = {requires_analysis_dir()},
       .chunk_scope_map = {{
           {"A", {{1, "06a1-functional-spec-legacy-part1"}, {2, "06a2-functional-spec-legacy-part2"}, {3, "06a3-functional-spec-legacy-part3"},
                  {4, "06b1-functional-spec-target-part1"}, {5, "06b2-functional-spec-target-part2"}, {6, "06b3-functional-spec-target-part3"},
                  {7, "06c1a-technical-spec-legacy-part1"}, {8, "06c1b-technical-spec-legacy-part2"}, {9, "06c1c-technical-spec-legacy-part3"},
                  {10, "06c2a-technical-spec-target-part1"}, {11, "06c2b-technical-spec-target-part2"}, {12, "06c2c-technical-spec-target-part3"},
                  {13, "06d-stage-prompts"}}},
           {"B", {{1, "06e-cross-cutting-artifacts"}}},
       }},
       .is_terminal = true},
  };
}
// clang-format on

}  // namespace

// A function-local static, so the table is built once, on the first call, with thread-safe
// initialization. If the constructor throws InvalidValueError, this call passes it on and the next
// call tries the build again.
const WorkflowConfig& SOUNDINGS_WORKFLOW() {
  // soundings_stages() runs only during that first build. Its rows are moved into the config,
  // which then checks that "01a-initialization" and every transition target name a stage.
  static const WorkflowConfig table("analyze-project", "01a-initialization", soundings_stages(),
                                    "Analyze a codebase for modernization with scope-based branching");
  // The reference stays valid for the rest of the program, so callers may keep it, along with the
  // stage pointers its lookups return.
  return table;
}

}  // namespace quorvel::core::workflow::configs::soundings

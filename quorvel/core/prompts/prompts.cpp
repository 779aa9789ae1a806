/*
 * Maps each staged command name to the ordered list of its stage ids, held in a fixed table with
 * one row per command. get_stage_order scans the rows in turn and copies the ids of the matching
 * row into a new vector of strings.
 */
#include "quorvel/core/prompts/prompts.hpp"

#include <initializer_list>

namespace quorvel::core::prompts {
namespace {

struct Entry {
  std::string_view command;
  // The ids are listed in run order, so the first element is the stage a prompt starts with.
  std::initializer_list<std::string_view> stages;
};

// One row per command, in the order of its workflow table's stage numbers.
const Entry CATALOGUE[] = {
    {"specify",
     {"01-initialization", "02-input-collection", "03-branch-setup", "04-generate-spec", "05-validate-spec",
      "06-complete"}},
    {"clarify", {"01-initialization", "02-analyze", "03-complete"}},
    {"plan", {"01-initialization", "02-setup", "03-research", "04-design"}},
    {"tasks", {"01-initialization", "02-setup", "03-generate", "04-complete"}},
    {"checklist", {"01-initialization", "02-clarify", "03-generate"}},
    {"analyze", {"01-setup", "02-detection", "03-report"}},
    {"implement", {"01-initialization", "02-setup", "03-load-context", "04-execute", "05-complete"}},
    {"review", {"01-review", "02-remediation"}},
    {"tests", {"01-coverage-review", "02-implement-tests"}},
    {"deepwiki",
     {"01-check-sondex", "02-discover-structure", "03-overview", "04-components", "05-api-reference", "06-guides",
      "07-index"}},
    {"analyze-project",
     {"01a-initialization", "01b-input-collection", "01c-script-execution", "02a-category-scan", "02b-deep-dive",
      "02c-config-analysis", "02d-test-audit", "02e-quality-gates", "03a-full-app", "03b-cross-cutting",
      "04a-report-chunks-1-3", "04b-report-chunks-4-6", "04c-report-chunks-7-9", "04d-report-verification",
      "05a-executive-summary", "06-artifacts"}},
    {"generate-guidelines", {"01-initialization", "02-analyze", "03-generate", "04-complete"}},
};

}  // namespace

std::vector<std::string> get_stage_order(std::string_view command) {
  for (const Entry& entry : CATALOGUE) {
    // The first row whose name equals the command exactly wins, and the comparison is
    // case-sensitive, so "Plan" finds no row.
    if (entry.command == command) return {entry.stages.begin(), entry.stages.end()};
  }
  // An unknown command, or an empty one, gives an empty vector, which callers read as a command
  // without prompt fragments.
  return {};
}

}  // namespace quorvel::core::prompts

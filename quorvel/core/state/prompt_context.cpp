// The two read-only queries of FeatureStateManager: the feature prompt context and the next
// action. Both load the state once and write nothing.
#include <cstdint>
#include <system_error>

#include "quorvel/base/clock.hpp"
#include "quorvel/base/errors.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/core/prompts/prompts.hpp"
#include "quorvel/core/state/feature_state_manager.hpp"
#include "quorvel/core/state/state_values.hpp"

namespace quorvel::core::state {
namespace fs = std::filesystem;
namespace {

const Json& or_zero(const Json& value) {
  static const Json zero = 0;
  return value.is_null() ? zero : value;
}

// A stored counter read as a number, booleans counting as 0 and 1 as integers do in the
// comparisons the tests prompt makes.
struct Number {
  bool integral;
  std::int64_t i;
  double d;
};

Number as_number(const Json& value, std::string_view op, const Json& other, bool value_first) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return {true, value.get<bool>() ? 1 : 0, 0.0};
    case Json::value_t::number_integer:
      return {true, value.get<std::int64_t>(), 0.0};
    case Json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return {true, static_cast<std::int64_t>(u), 0.0};
      return {false, 0, static_cast<double>(u)};
    }
    case Json::value_t::number_float:
      return {false, 0, value.get<double>()};
    default:
      break;
  }
  const std::string a = values::type_name(value_first ? value : other);
  const std::string b = values::type_name(value_first ? other : value);
  if (op == "-") throw TypeError("unsupported operand type(s) for -: '" + a + "' and '" + b + "'");
  throw TypeError("'" + std::string(op) + "' not supported between instances of '" + a + "' and '" + b + "'");
}

double as_double(const Number& n) { return n.integral ? static_cast<double>(n.i) : n.d; }

}  // namespace

// max(0, target - current); 0 when the target is not above 0. A difference that is not above
// 0 gives the integer 0, a positive one keeps its kind.
Json coverage_gap(const Json& target_value, const Json& current_value) {
  const Number target = as_number(target_value, ">", Json(0), true);
  if (!(target.integral ? target.i > 0 : target.d > 0)) return 0;
  const Number current = as_number(current_value, "-", target_value, false);
  if (target.integral && current.integral) {
    std::int64_t diff = 0;
    if (!__builtin_sub_overflow(target.i, current.i, &diff)) return diff > 0 ? Json(diff) : Json(0);
    // Only a negative current figure overflows here, and then the difference lies between 2^63
    // and 2^64 - 1: exact as an unsigned integer, as it would be in the files' own numbers.
    return Json(static_cast<std::uint64_t>(target.i) - static_cast<std::uint64_t>(current.i));
  }
  const double diff = as_double(target) - as_double(current);
  return diff > 0 ? Json(diff) : Json(0);
}

Json FeatureStateManager::get_prompt_context(std::string_view prompt, std::string_view /*stage*/) const {
  const FeatureState state = load();
  Json context = Json::object();
  context["feature_dir"] = path_text(folder);
  context["feature_name"] = state.feature.short_name;
  context["feature_description"] = state.feature.description;
  context["date"] = clock::today(now());
  if (truthy(state.feature.jira)) context["jira"] = state.feature.jira;
  context["SONDEX_MODE"] = state.sondex_mode;

  struct Document {
    const PromptState& prompt;
    const char* file;
    const char* key;
  };
  const Document documents[] = {
      {state.specify, "spec.md", "spec_path"},
      {state.plan, "plan.md", "plan_path"},
      {state.tasks, "tasks.md", "tasks_path"},
  };
  for (const Document& doc : documents) {
    if (doc.prompt.status != "completed") continue;
    const fs::path path = folder / doc.file;
    std::error_code ec;
    if (fs::exists(path, ec)) context[doc.key] = path_text(path);
  }

  const bool implement_completed = state.implement.status == "completed";
  if (prompt == "review") {
    context["iterations"] = or_zero(state.review.iterations);
    context["implement_completed"] = implement_completed;
  } else if (prompt == "tests") {
    context["iterations"] = or_zero(state.tests.iterations);
    context["target_coverage"] = or_zero(state.tests.target_coverage);
    context["current_coverage"] = or_zero(state.tests.current_coverage);
    context["gap"] = coverage_gap(context["target_coverage"], context["current_coverage"]);
    context["implement_completed"] = implement_completed;
  }
  return context;
}

NextAction FeatureStateManager::get_next_action() const { return get_next_action(prompts::get_stage_order); }

NextAction FeatureStateManager::get_next_action(const prompts::StageOrder& stage_order) const {
  const FeatureState state = load();
  for (std::string_view name : IN_PROGRESS_SCAN) {
    const PromptState& p = *state.prompt(name);
    if (p.status == "in_progress") return {std::string(name), p.current_stage};
  }
  for (std::string_view name : MAIN_WORKFLOW) {
    if (state.prompt(name)->status != "pending") continue;
    const std::vector<std::string> order = stage_order(name);
    return {std::string(name), order.empty() ? Json("01-initialization") : Json(order.front())};
  }
  return {std::nullopt, nullptr};
}

}  // namespace quorvel::core::state

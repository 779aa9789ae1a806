/*
 * Implements the lookups over stage tables. Two local helpers normalise scope and priority. A
 * stage picks its chunk map and next stage from the context's scope. WorkflowConfig indexes its
 * stages by id and checks every transition once, in its constructor. Nothing changes after
 * construction, so returned pointers stay valid while the config lives.
 */
#include "quorvel/core/workflow/definitions/definitions.hpp"

#include <algorithm>
#include <exception>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/text.hpp"

namespace quorvel::core::workflow::definitions {
namespace {

// Exactly "A" or "B"; every other value, a missing or empty one included, counts as "A".
std::string_view normal_scope(std::string_view scope) { return scope == "B" ? "B" : "A"; }

// A non-object context, a missing scope or a non-text one all route as "A", so {"scope": 2}
// follows the scope_A row.
std::string_view context_scope(const Json& context) {
  if (!context.is_object()) return "A";
  auto it = context.find("scope");
  if (it == context.end() || !it->is_string()) return "A";
  return normal_scope(it->get_ref<const std::string&>());
}

// Exact, case-sensitive match. Callers choose the fallback: 3 for a request and 1 for a stage.
int priority_rank(std::string_view priority, int otherwise) {
  if (priority == "P1") return 1;
  if (priority == "P2") return 2;
  if (priority == "P3") return 3;
  return otherwise;
}

}  // namespace

std::pair<bool, std::optional<std::string>> Guard::validate(const Json& context) const {
  try {
    if (check(context)) return {true, std::nullopt};
    return {false, error_message};
  } catch (const std::exception& e) {
    // The exception's text is appended so the caller sees why the check broke. An exception not
    // derived from std::exception gets the bare prefix.
    return {false, std::string("Guard check failed: ") + e.what()};
  } catch (...) {
    return {false, std::string("Guard check failed: ")};
  }
}

bool StageDefinition::is_chunked() const noexcept { return chunks.has_value() || chunk_scope_map.has_value(); }

const ChunkMap* StageDefinition::get_chunks(std::string_view scope) const noexcept {
  // A non-empty scope map takes precedence over chunks, while an empty one falls through to
  // chunks. For the analyze-project final stage, scope "B" gets its one-chunk map, and "C" becomes
  // "A" and gets the thirteen-chunk map.
  if (chunk_scope_map && !chunk_scope_map->empty()) {
    const std::string key(normal_scope(scope));
    if (auto it = chunk_scope_map->find(key); it != chunk_scope_map->end()) return &it->second;
    if (auto it = chunk_scope_map->find("A"); it != chunk_scope_map->end()) return &it->second;
    return nullptr;
  }
  return chunks ? &*chunks : nullptr;
}

std::optional<std::string> StageDefinition::get_next_state(const Json& context) const {
  if (is_terminal || next_states.empty()) return std::nullopt;
  // Always "scope_A" or "scope_B", since context_scope normalises. In the quality-gates stage,
  // {"scope": "B"} gives "scope_B" and so 03b-cross-cutting.
  const std::string scoped = "scope_" + std::string(context_scope(context));
  const std::string* fallback = nullptr;
  for (const auto& [key, target] : next_states) {
    if (key == scoped) return target;
    // A scoped match returns at once wherever it sits. The first "default" is only remembered, so
    // a later scoped key still wins over it.
    if (key == "default" && fallback == nullptr) fallback = &target;
  }
  if (fallback) return *fallback;
  return std::nullopt;
}

std::vector<GuardFailure> StageDefinition::validate_guards(const Json& context) const {
  std::vector<GuardFailure> failures;
  for (const Guard& guard : guards) {
    auto [passed, message] = guard.validate(context);
    // Every guard runs even after one fails, so the caller sees all failures. Each pointer refers
    // into this stage's guards vector.
    if (!passed) failures.push_back({&guard, message.value_or("")});
  }
  return failures;
}

WorkflowConfig::WorkflowConfig(std::string name, std::string initial_stage, std::vector<StageDefinition> stages,
                               std::string description)
    : name_(std::move(name)),
      initial_stage_(std::move(initial_stage)),
      stages_(std::move(stages)),
      description_(std::move(description)) {
  // Built before any check. A repeated id overwrites its earlier index, so lookups find the last
  // row with that id, and duplicates raise no error.
  for (std::size_t i = 0; i < stages_.size(); ++i) stage_map_[stages_[i].id] = i;
  if (!stage_map_.contains(initial_stage_)) {
    throw InvalidValueError("Initial stage '" + initial_stage_ + "' not found in stages");
  }
  for (const StageDefinition& stage : stages_) {
    for (const auto& [key, target] : stage.next_states) {
      if (!stage_map_.contains(target)) {
        throw InvalidValueError("Stage '" + stage.id + "' has transition to unknown stage '" + target + "'");
      }
    }
  }
}

const StageDefinition* WorkflowConfig::get_stage(std::string_view stage_id) const {
  // The std::less<> comparator lets a string_view be looked up without building a std::string.
  auto it = stage_map_.find(stage_id);
  return it == stage_map_.end() ? nullptr : &stages_[it->second];
}

const StageDefinition* WorkflowConfig::get_stage_by_num(int stage_num) const noexcept {
  for (const StageDefinition& stage : stages_) {
    if (stage.stage_num == stage_num) return &stage;
  }
  return nullptr;
}

std::vector<const StageDefinition*> WorkflowConfig::terminal_stages() const {
  std::vector<const StageDefinition*> out;
  for (const StageDefinition& stage : stages_) {
    if (stage.is_terminal) out.push_back(&stage);
  }
  return out;
}

std::vector<std::string> WorkflowConfig::get_stage_order() const {
  std::vector<const StageDefinition*> sorted;
  for (const StageDefinition& stage : stages_) sorted.push_back(&stage);
  // Pointers are sorted so no stage is copied. stable_sort keeps list order among stages with
  // equal numbers.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const StageDefinition* a, const StageDefinition* b) { return a->stage_num < b->stage_num; });
  std::vector<std::string> ids;
  for (const StageDefinition* stage : sorted) ids.push_back(stage->id);
  return ids;
}

std::vector<std::pair<std::string, std::vector<std::string>>> WorkflowConfig::get_all_transitions() const {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const StageDefinition& stage : stages_) {
    std::vector<std::string> targets;
    for (const auto& [key, target] : stage.next_states) {
      // Drops repeated targets: the quality gates list 03a-full-app twice, giving [03a-full-app,
      // 03b-cross-cutting].
      if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
    }
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& entry) { return entry.first == stage.id; });
    if (it == out.end()) {
      out.emplace_back(stage.id, std::move(targets));
    } else {
      it->second = std::move(targets);
    }
  }
  return out;
}

std::vector<const StageDefinition*> WorkflowConfig::get_stages_by_priority(std::string_view priority) const {
  // Example: "p2" becomes "P2" and admits ranks 1 and 2, so stages marked "P1" or "P2" pass and
  // "P3" does not. An empty or unknown request admits all three ranks.
  const int admitted = priority_rank(ascii_upper(priority), 3);
  std::vector<const StageDefinition*> out;
  for (const StageDefinition& stage : stages_) {
    if (priority_rank(stage.priority, 1) <= admitted) out.push_back(&stage);
  }
  return out;
}

}  // namespace quorvel::core::workflow::definitions

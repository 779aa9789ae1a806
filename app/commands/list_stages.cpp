/*
 * Implements list-stages by looking up a named workflow in the registry and printing its stages
 * sorted by stage number, either as one JSON document or as indented text. Both printers take
 * their order from ordered_stages, so the two formats list stages alike. The JSON form writes an
 * absent chunk map as null, while the text form leaves its line out. An unknown workflow name gets
 * an error listing the known names and exit code 1.
 */
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>

#include "app/commands/registry.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/workflow/registry/registry.hpp"

namespace vuzadureda {
namespace {

using quorvel::Json;
using quorvel::core::workflow::definitions::ChunkMap;
using quorvel::core::workflow::definitions::StageDefinition;
using quorvel::core::workflow::definitions::WorkflowConfig;

// Stages by number, ties in table order: the order the workflow runs them.
std::vector<const StageDefinition*> ordered_stages(const WorkflowConfig& table) {
  // Pointers into table.stages(), so the result must not outlive the table.
  std::vector<const StageDefinition*> stages;
  for (const StageDefinition& stage : table.stages()) stages.push_back(&stage);
  // stable_sort keeps table order among stages sharing a number: table rows numbered 2, 1a, 1b
  // come out as 1a, 1b, 2.
  std::stable_sort(stages.begin(), stages.end(),
                   [](const StageDefinition* a, const StageDefinition* b) { return a->stage_num < b->stage_num; });
  return stages;
}

Json chunk_json(const ChunkMap& chunks) {
  Json out = Json::object();
  // JSON object keys must be strings, so each chunk number becomes its decimal text: chunk 3
  // becomes the key "3".
  for (const auto& [number, fragment] : chunks) out[std::to_string(number)] = fragment;
  return out;
}

Json stage_json(const StageDefinition& stage) {
  Json guards = Json::array();
  for (const auto& guard : stage.guards) guards.push_back(guard.name);
  Json transitions = Json::object();
  for (const auto& [key, target] : stage.next_states) transitions[key] = target;
  // A stage without chunks gets null rather than an empty object, so absent and empty chunk maps
  // stay apart.
  Json chunks = stage.chunks ? chunk_json(*stage.chunks) : Json(nullptr);
  // One nested chunk map per scope; when the stage has none the field stays null, like chunks.
  Json scope_chunks = nullptr;
  if (stage.chunk_scope_map) {
    scope_chunks = Json::object();
    for (const auto& [scope, map] : *stage.chunk_scope_map) scope_chunks[scope] = chunk_json(map);
  }
  return {{"stage_num", stage.stage_num},
          {"id", stage.id},
          {"title", stage.title},
          {"fragment", stage.fragment},
          {"priority", stage.priority},
          {"guards", std::move(guards)},
          {"transitions", std::move(transitions)},
          {"is_terminal", stage.is_terminal},
          {"requires_folder", stage.requires_folder},
          {"creates_folder", stage.creates_folder},
          {"chunks", std::move(chunks)},
          {"chunk_scope_map", std::move(scope_chunks)}};
}

void print_json(const WorkflowConfig& table) {
  Json stages = Json::array();
  // Stages go into the array in run order, not table order.
  for (const StageDefinition* stage : ordered_stages(table)) stages.push_back(stage_json(*stage));
  const Json out = {{"workflow", table.name()},
                    {"description", table.description()},
                    {"initial_stage", table.initial_stage()},
                    {"total_stages", table.total_stages()},
                    {"stages", std::move(stages)}};
  std::cout << quorvel::dump_json(out) << "\n";
}

std::string chunk_text(const ChunkMap& chunks) {
  std::vector<std::string> parts;
  // Each chunk renders as its number and fragment, joined by commas: chunks {1: a, 2: b} give "1
  // a, 2 b".
  for (const auto& [number, fragment] : chunks) parts.push_back(std::to_string(number) + " " + fragment);
  return quorvel::join(parts, ", ");
}

void print_text(const WorkflowConfig& table) {
  std::cout << table.name() << ": " << table.description() << "\n"
            << table.total_stages() << " stages, starting at " << table.initial_stage() << "\n";
  for (const StageDefinition* stage : ordered_stages(table)) {
    std::vector<std::string> guards;
    for (const auto& guard : stage->guards) guards.push_back(guard.name);
    std::vector<std::string> transitions;
    for (const auto& [key, target] : stage->next_states) transitions.push_back(key + " -> " + target);
    // A blank line separates stage blocks; terminal stages get a [terminal] tag after the title.
    std::cout << "\n"
              << stage->stage_num << ". " << stage->id << ": " << stage->title
              << (stage->is_terminal ? " [terminal]" : "") << "\n"
              << "   fragment: " << stage->fragment << ", priority: " << stage->priority << "\n"
              << "   guards: " << (guards.empty() ? "none" : quorvel::join(guards, ", ")) << "\n"
              << "   transitions: " << (transitions.empty() ? "none" : quorvel::join(transitions, ", ")) << "\n";
    // Unlike the JSON form, a stage without chunks prints no chunks line.
    if (stage->chunks) std::cout << "   chunks: " << chunk_text(*stage->chunks) << "\n";
    if (stage->chunk_scope_map) {
      for (const auto& [scope, map] : *stage->chunk_scope_map) {
        std::cout << "   chunks for scope " << scope << ": " << chunk_text(map) << "\n";
      }
    }
  }
}

}  // namespace

Handler configure_list_stages(CLI::App& sub, std::string_view) {
  auto workflow = std::make_shared<std::string>();
  // Shared for the same reason as the workflow string: CLI11 sets it during parsing and the
  // handler reads it later.
  auto as_json = std::make_shared<bool>(false);
  sub.add_option("workflow", *workflow, "Workflow name, such as specify or analyze-project")->required();
  sub.add_flag("--json", *as_json, "Print the stages as JSON");
  return [workflow, as_json]() -> int {
    // A null pointer means the registry holds no workflow of that name.
    const auto* table = quorvel::core::workflow::registry::find_workflow(*workflow);
    if (table == nullptr) {
      // py_repr quotes the name as given, so an empty or odd name still shows plainly.
      std::cerr << "Unknown workflow: " << quorvel::py_repr(std::string_view(*workflow))
                << ". Known workflows: " << quorvel::join(quorvel::core::workflow::registry::workflow_names(), ", ")
                << "\n";
      return 1;
    }
    if (*as_json) {
      print_json(*table);
    } else {
      print_text(*table);
    }
    return 0;
  };
}

}  // namespace vuzadureda

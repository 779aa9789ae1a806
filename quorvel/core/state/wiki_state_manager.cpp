/*
 * Reads and writes one wiki folder's state file, with every change routed through the private
 * update template: lock the folder, load the record, apply a lambda, then save it whole. save
 * restamps last_updated on the caller's own record, so each update returns exactly what was
 * written. Stage bookkeeping takes the stage number from the id's leading digits and moves the id
 * between the completed and skipped lists by status. The discovery-cache getter and the prompt
 * context test exists() first, so a missing file yields defaults instead of load's NotFoundError.
 */
#include "quorvel/core/state/wiki_state_manager.hpp"

#include <charconv>

#include "quorvel/base/clock.hpp"
#include "quorvel/base/errors.hpp"
#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/state/state_io.hpp"
#include "quorvel/core/state/state_lock.hpp"
#include "quorvel/core/state/state_values.hpp"
#include "quorvel/core/utils/utils.hpp"

namespace quorvel::core::state {
namespace fs = std::filesystem;
namespace {

// The error_code overload turns a permission or I/O failure into "not there" instead of an
// exception.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The value of the id's leading decimal digits; none when it has none or they overflow.
std::optional<std::int64_t> leading_number(std::string_view id) {
  // For "01-check-sondex", digits is 2 and from_chars reads "01" as 1. For a 20-digit prefix
  // beyond the int64 range, from_chars reports result_out_of_range and the result is none.
  std::size_t digits = 0;
  while (digits < id.size() && id[digits] >= '0' && id[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + digits, value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

}  // namespace

// state_file_ is built from wiki_dir_, which works only because wiki_dir_ is declared before it.
// Both a null and an empty path give "wiki".
WikiStateManager::WikiStateManager(const std::optional<fs::path>& wiki_dir, clock::Clock now)
    : wiki_dir_(wiki_dir && !wiki_dir->empty() ? *wiki_dir : fs::path("wiki")),
      state_file_(wiki_dir_ / constants::STATE_FILE_NAME),
      now_(std::move(now)) {}

bool WikiStateManager::exists() const { return path_exists(state_file_); }

WikiState WikiStateManager::initialize(std::int64_t file_count, std::int64_t symbol_count,
                                       const std::optional<std::vector<std::string>>& components,
                                       constants::SondexModeText sondex_mode) const {
  // The folder is created before StateLock is constructed on it.
  utils::make_folders(wiki_dir_);
  const StateLock lock(wiki_dir_);
  WikiState state;
  state.started = clock::iso_timestamp(now_());
  state.last_updated = clock::iso_timestamp(now_());
  state.current_stage = "";
  // Zero rather than the struct's default of 1, because no stage has been recorded yet.
  state.current_stage_num = 0;
  state.files_at_generation = file_count;
  state.symbols_at_generation = symbol_count;
  // A missing list and an empty one both store [].
  state.components_generated = components && !components->empty() ? Json(*components) : Json::array();
  state.sondex_mode = std::move(sondex_mode);
  // save stamps last_updated again, so the returned record carries save's stamp, not the one set
  // above.
  save(state);
  return state;
}

void WikiStateManager::initialize_if_missing(constants::SondexModeText sondex_mode) const {
  utils::make_folders(wiki_dir_);
  const StateLock lock(wiki_dir_);
  // The existence test and the write sit under one lock, so a second caller sees the first
  // caller's file.
  if (!exists()) initialize(0, 0, std::nullopt, std::move(sondex_mode));
}

WikiState WikiStateManager::load() const { return WikiState::from_dict(load_state_json(state_file_)); }

void WikiStateManager::save(WikiState& state) const {
  utils::make_folders(wiki_dir_);
  // The stamp goes on the caller's record as well as the file, so update's return value matches
  // disk.
  state.last_updated = clock::iso_timestamp(now_());
  save_state_json(wiki_dir_, state_file_, state.to_dict());
}

// If load or change throws, save never runs and the file keeps its previous content.
template <typename Change>
WikiState WikiStateManager::update(Change change) const {
  const StateLock lock(wiki_dir_);
  WikiState state = load();
  change(state);
  save(state);
  return state;
}

WikiState WikiStateManager::update_stage(const std::string& stage_id, const std::string& status,
                                         const std::optional<std::vector<std::string>>& artifacts) const {
  return update([&](WikiState& state) {
    state.current_stage = stage_id;
    state.current_status = status;
    // Leading digits too long for an integer are no stage number: the number stays as it was.
    if (const auto number = leading_number(stage_id)) state.current_stage_num = *number;

    // The lists are looked at only by the branch that needs them.
    const auto complete = [&]() -> Json& {
      return values::require_list(state.stages_complete, "The wiki state's \"stages_complete\"");
    };
    const auto skipped = [&]() -> Json& {
      return values::require_list(state.stages_skipped, "The wiki state's \"stages_skipped\"");
    };
    // Contains-before-push keeps each list free of duplicates. A stage moved to one list is
    // removed from the other.
    if (status == "completed" && !values::contains(complete(), stage_id)) {
      complete().push_back(stage_id);
      values::remove_first(skipped(), stage_id);
    } else if (status == "skipped" && !values::contains(skipped(), stage_id)) {
      skipped().push_back(stage_id);
      values::remove_first(complete(), stage_id);
    } else if (status == "pending" || status == "in_progress") {
      values::remove_first(complete(), stage_id);
      values::remove_first(skipped(), stage_id);
    }

    // An absent or empty list keeps the stage's earlier artifacts. A non-empty list replaces the
    // entry whole.
    if (artifacts && !artifacts->empty()) {
      values::require_object(state.stage_artifacts, "The wiki state's \"stage_artifacts\"")[stage_id] = *artifacts;
    }
  });
}

WikiState WikiStateManager::update_business_context_file(const std::string& context_file) const {
  return update([&](WikiState& state) { state.business_context_file = context_file; });
}

Json WikiStateManager::load_business_context() const {
  const WikiState state = load();
  // When truthy rejects the value, the result is an empty map before any type check, so only a
  // truthy non-text value raises.
  if (!truthy(state.business_context_file)) return Json::object();
  if (!state.business_context_file.is_string()) {
    throw TypeError("The wiki state's \"business_context_file\" is not text (found '" +
                    values::type_name(state.business_context_file) + "')");
  }
  fs::path root = utils::get_repo_root_or_parent(wiki_dir_);
  // Without a .git folder at the wiki's root, the root is found again from the current directory
  // instead.
  if (!path_exists(root / ".git")) root = utils::get_repo_root_or_parent(fs::current_path());
  const fs::path path = root / state.business_context_file.get<std::string>();
  if (!path_exists(path)) return Json::object();
  std::string text;
  try {
    text = read_file(path);
  } catch (const FileSystemError&) {
    return Json::object();
  }
  require_utf8(text, quoted_path(path));
  try {
    return parse_json_strict(text, path_text(path));
  } catch (const JsonSyntaxError&) {
    return Json::object();
  }
}

WikiState WikiStateManager::update_generation_stats(std::optional<std::int64_t> file_count,
                                                    std::optional<std::int64_t> symbol_count,
                                                    const std::optional<std::vector<std::string>>& components) const {
  return update([&](WikiState& state) {
    if (file_count) state.files_at_generation = *file_count;
    if (symbol_count) state.symbols_at_generation = *symbol_count;
    if (components) state.components_generated = *components;
  });
}

WikiState WikiStateManager::complete_workflow() const {
  return update([&](WikiState& state) {
    state.workflow_complete = true;
    // Each call overwrites completed with a fresh stamp.
    state.completed = clock::iso_timestamp(now_());
  });
}

WikiState WikiStateManager::update_discovery_cache(const std::string& key, const Json& value) const {
  return update([&](WikiState& state) {
    // Any earlier value under key is replaced, and other keys stay as they were.
    values::require_object(state.discovery_cache, "The wiki state's \"discovery_cache\"")[key] = value;
  });
}

std::optional<Json> WikiStateManager::get_discovery_cache(const std::optional<std::string>& key) const {
  // Returning early here avoids load's NotFoundError when no state file exists.
  if (!exists()) return key ? std::nullopt : std::optional<Json>(Json::object());
  const WikiState state = load();
  // The whole cache is returned as stored, without the object check used on the key path.
  if (!key) return state.discovery_cache;
  const Json& cache = values::require_object(state.discovery_cache, "The wiki state's \"discovery_cache\"");
  const auto it = cache.find(*key);
  if (it == cache.end()) return std::nullopt;
  return *it;
}

Json WikiStateManager::get_context_for_prompt() const {
  Json context = Json::object();
  context["wiki_dir"] = path_text(wiki_dir_);
  if (!exists()) {
    context["state_exists"] = false;
    // "cli" matches from_dict's reading of a missing mode.
    context["SONDEX_MODE"] = "cli";
    return context;
  }
  const WikiState state = load();
  context["state_exists"] = true;
  context["current_stage"] = state.current_stage;
  context["stages_complete"] = state.stages_complete;
  // This loads the state file a second time, and it can raise TextDecodingError for a non-UTF-8
  // context file.
  context["business_context"] = load_business_context();
  context["business_context_file"] = state.business_context_file;
  context["files_at_generation"] = state.files_at_generation;
  context["symbols_at_generation"] = state.symbols_at_generation;
  context["components_generated"] = state.components_generated;
  context["discovery_cache"] = state.discovery_cache;
  context["SONDEX_MODE"] = state.sondex_mode;
  return context;
}

}  // namespace quorvel::core::state

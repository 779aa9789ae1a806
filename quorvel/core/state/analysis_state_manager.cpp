/*
 * Carries out the analysis manager's work on one run folder. Every change goes through update,
 * which takes the folder lock, loads state.json into an AnalysisState, applies a lambda and saves
 * the whole record back; the save is skipped when a lambda returning bool gives false. Stage
 * recording, completion with its scope "A" spec-part check, input and preference merges and
 * artifact bookkeeping are all such lambdas. Artifact writes put the file down first and then
 * record its "data/" or "reports/" reference under a stage through a second, locked update. The
 * resume point, prompt context, file statistics and pattern counts only load and never save.
 */
#include "quorvel/core/state/analysis_state_manager.hpp"

#include <algorithm>
#include <set>
#include <type_traits>

#include "quorvel/base/clock.hpp"
#include "quorvel/base/errors.hpp"
#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/log.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/state/regex.hpp"
#include "quorvel/core/state/state_io.hpp"
#include "quorvel/core/state/state_lock.hpp"
#include "quorvel/core/state/state_values.hpp"
#include "quorvel/core/state/text_scan.hpp"
#include "quorvel/core/utils/utils.hpp"

namespace quorvel::core::state {
namespace fs = std::filesystem;
namespace {

// The error_code overload turns a failure such as a permission error into false instead of
// throwing.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// operator[] inserts null for a missing key, which then fails the object check; both callers make
// sure the entry exists first.
Json& stage_entry(Json& stages, const std::string& stage) {
  Json& entry = stages[stage];
  if (!entry.is_object()) {
    throw TypeError("Stage entry '" + stage + "' is not a JSON object (found '" + values::type_name(entry) + "')");
  }
  return entry;
}

// A "started" or "completed" stamp is set once: only when the key is missing or null.
void stamp_once(Json& entry, const char* key, const clock::Clock& now) {
  const auto it = entry.find(key);
  // A stamp that already holds any non-null value, even one of an unexpected type, is kept as it
  // is.
  if (it == entry.end() || it->is_null()) entry[key] = clock::iso_timestamp(now());
}

// A caller's artifact name must stay inside its folder, so that the recorded reference names the
// file that was written.
void check_artifact_name(const std::string& filename, std::string_view folder_name) {
  const fs::path name(filename);
  // has_root_path also refuses a rooted name that is not absolute; each path element is compared
  // to "..", so "a/../b" is refused while "a..b" passes.
  bool escapes = name.is_absolute() || name.has_root_path();
  for (const auto& part : name) escapes = escapes || part == "..";
  if (escapes) {
    throw InvalidValueError("Invalid artifact file name " + py_repr(std::string_view(filename)) +
                            ": it must be a path inside the " + std::string(folder_name) +
                            " folder (not absolute, no '..' part)");
  }
}

// Bytes to kilobytes rounded to two decimals, a halfway case to the even digit. The quotient
// size / 1024 is exact in binary, so the rounding works on integers: hundredths = size * 25 / 256.
double size_in_kb(std::uintmax_t size) {
  // Worked: 1536 bytes gives scaled 38400, 150 hundredths, rest 0, so 1.5. For 128 bytes, scaled
  // 3200 gives 12 rest 128, a halfway case with an even digit, so 0.12. For 384 bytes, 37 rest 128
  // is odd and rounds up to 0.38.
  const std::uintmax_t scaled = size * 25;
  std::uintmax_t hundredths = scaled / 256;
  const std::uintmax_t rest = scaled % 256;
  if (rest > 128 || (rest == 128 && hundredths % 2 == 1)) ++hundredths;
  return static_cast<double>(hundredths) / 100.0;
}

// The part of a folder name that a text search can read: a name that is not valid UTF-8 (a
// folder name is bytes) is read after its last undecodable byte, which is no digit or hyphen.
std::string_view decodable_tail(std::string_view name) {
  std::size_t start = 0;
  while (!is_valid_utf8(name.substr(start))) ++start;
  return name.substr(start);
}

}  // namespace

AnalysisStateManager::AnalysisStateManager(const fs::path& folder_path, AnalysisRules rules)
    : folder_(folder_path),
      state_file_(folder_path / constants::STATE_FILE_NAME),
      data_folder_(folder_path / "data"),
      reports_folder_(folder_path / "reports"),
      rules_(std::move(rules)) {}

AnalysisState AnalysisStateManager::initialize(const fs::path& project_path, std::optional<std::string> git_branch,
                                               constants::SondexModeText sondex_mode) const {
  // The three folders are created before the lock, which is taken on the analysis folder.
  utils::make_folders(folder_);
  utils::make_folders(data_folder_);
  utils::make_folders(reports_folder_);
  const StateLock lock(folder_);
  // A fresh default record: earlier stages, inputs, preferences and cache are dropped, not merged.
  AnalysisState state;
  state.project_path = project_path.string();
  // An absent branch is stored as JSON null, not as an empty text.
  state.git_branch = git_branch ? Json(*git_branch) : Json(nullptr);
  state.started = clock::iso_timestamp(rules_.now());
  state.current_stage = "01a-initialization";
  state.current_stage_num = 1;
  state.sondex_mode = std::move(sondex_mode);
  save(state);
  return state;
}

bool AnalysisStateManager::exists() const { return path_exists(state_file_); }

AnalysisState AnalysisStateManager::load() const { return AnalysisState::from_dict(load_state_json(state_file_)); }

void AnalysisStateManager::save(const AnalysisState& state) const {
  save_state_json(folder_, state_file_, state.to_dict());
}

template <typename Change>
AnalysisState AnalysisStateManager::update(Change change) const {
  const StateLock lock(folder_);
  AnalysisState state = load();
  // The invoke result is checked at compile time. A change returning bool decides whether to save,
  // and any other change always saves. For example, _add_artifact_to_stage returns false for a
  // duplicate, which leaves the file untouched.
  if constexpr (std::is_same_v<std::invoke_result_t<Change&, AnalysisState&>, bool>) {
    if (!change(state)) return state;
  } else {
    change(state);
  }
  // The save happens while the lock is still held, after the change has run on the freshly loaded
  // record.
  save(state);
  return state;
}

AnalysisState AnalysisStateManager::update_inputs(const InputsUpdate& inputs) const {
  return update([&](AnalysisState& state) {
    // Only fields that carry a value are copied; an empty text is a value and overwrites the
    // stored input.
    if (inputs.scope) state.inputs.scope = *inputs.scope;
    if (inputs.context) state.inputs.context = *inputs.context;
    if (inputs.concern_type) state.inputs.concern_type = *inputs.concern_type;
    if (inputs.current_impl) state.inputs.current_impl = *inputs.current_impl;
    if (inputs.target_impl) state.inputs.target_impl = *inputs.target_impl;
  });
}

AnalysisState AnalysisStateManager::update_project_path(const fs::path& project_path) const {
  return update([&](AnalysisState& state) { state.project_path = project_path.string(); });
}

AnalysisState AnalysisStateManager::update_sondex_mode(const constants::SondexModeText& mode) const {
  return update([&](AnalysisState& state) { state.sondex_mode = mode; });
}

AnalysisState AnalysisStateManager::update_discovery_cache(const Json& cache) const {
  return update([&](AnalysisState& state) { state.discovery_cache = cache; });
}

AnalysisState AnalysisStateManager::update_stage(const std::string& stage, const std::string& status,
                                                 const std::optional<std::vector<std::string>>& artifacts,
                                                 std::optional<std::int64_t> stage_num,
                                                 ChunkArgument current_chunk) const {
  return update([&](AnalysisState& state) {
    // A "stages" value hand-edited to a non-object raises here, before anything is changed.
    Json& stages = values::require_object(state.stages, "The analysis state's \"stages\"");
    // A new stage goes to the end of the map, giving the order of first recording; an existing
    // entry keeps its place and its other keys.
    if (!stages.contains(stage)) stages[stage] = Json{{"status", "pending"}, {"artifacts", Json::array()}};
    Json& entry = stage_entry(stages, stage);
    entry["status"] = status;
    if (artifacts) entry["artifacts"] = *artifacts;
    // When the argument is given with no chunk, JSON null is written; when it holds a number, the
    // number is written.
    if (current_chunk.given()) entry["current_chunk"] = current_chunk.chunk() ? Json(*current_chunk.chunk()) : Json();
    // Any other status, such as "failed", sets no stamp, and stamps are never cleared when a
    // status goes back.
    if (status == "in_progress") {
      stamp_once(entry, "started", rules_.now);
    } else if (status == "completed") {
      stamp_once(entry, "completed", rules_.now);
    }
    state.current_stage = stage;
    // Without a number the stage id still becomes current, so current_stage_num can lag behind
    // current_stage.
    if (stage_num) state.current_stage_num = *stage_num;
    if (status == "completed") {
      Json& done = values::require_list(state.stages_complete, "The analysis state's \"stages_complete\"");
      // The membership check keeps stages_complete free of duplicates, and a stage completed twice
      // keeps its first position.
      if (!values::contains(done, stage)) done.push_back(stage);
    }
  });
}

AnalysisState AnalysisStateManager::mark_complete() const {
  return update([&](AnalysisState& state) {
    Json& stages = values::require_object(state.stages, "The analysis state's \"stages\"");
    // Only entries in progress are completed; "pending" and other statuses are left alone.
    for (auto& [stage, entry] : stages.items()) {
      values::require_object(entry, "Stage entry '" + stage + "'");
      const auto status = entry.find("status");
      if (status == entry.end() || *status != "in_progress") continue;
      entry["status"] = "completed";
      stamp_once(entry, "completed", rules_.now);
      Json& done = values::require_list(state.stages_complete, "The analysis state's \"stages_complete\"");
      if (!values::contains(done, stage)) done.push_back(stage);
    }

    // A scope that truthy rejects counts as "A"; any other scope skips the spec-part check
    // entirely.
    const Json scope = truthy(state.inputs.scope) ? state.inputs.scope : Json("A");
    if (scope == "A") {
      // Read at each completion, so the required parts and the threshold are those of the moment.
      const std::vector<std::string>& required = rules_.required_spec_parts;
      std::size_t completed_count = 0;
      std::set<std::string> completed_parts;
      for (const auto& part : required) {
        // A part counts as complete when it is listed in stages_complete or when its own entry's
        // status is "completed", so a hand-edited status also counts.
        bool complete = values::contains(values::require_list(state.stages_complete, "stages_complete"), part);
        if (!complete) {
          const auto it = stages.find(part);
          if (it != stages.end()) {
            const Json& entry = values::require_object(*it, "Stage entry '" + part + "'");
            const auto status = entry.find("status");
            complete = status != entry.end() && *status == "completed";
          }
        }
        if (complete) {
          ++completed_count;
          completed_parts.insert(part);
        }
      }
      // The set removes repeated parts and sorts the rest ascending, so the messages name the
      // smallest missing ids.
      std::set<std::string> missing;  // ordered: messages name the first ones in ascending order
      for (const auto& part : required) {
        if (!completed_parts.contains(part)) missing.insert(part);
      }
      if (!missing.empty()) {
        const std::vector<std::string> sorted(missing.begin(), missing.end());
        const auto first = [&](std::size_t n) {
          return join(std::vector<std::string>(
                          sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(std::min(n, sorted.size()))),
                      ", ");
        };
        const std::string total = std::to_string(required.size());
        const int threshold = rules_.min_completion_threshold;
        // A negative threshold acts as 0 and never blocks. Worked: with 20 required parts and a
        // threshold of 5, 4 complete throws and the whole update aborts, so the stage completions
        // made above are not saved either; with 5 complete it only warns.
        if (completed_count < static_cast<std::size_t>(std::max(threshold, 0))) {
          throw InvalidValueError("Cannot mark workflow complete: only " + std::to_string(completed_count) + "/" +
                                  total + " spec parts completed. Required: at least " + std::to_string(threshold) +
                                  "/" + total + " (25%). Missing: " + first(5) + "...");
        }
        log::get_logger("quorvel.core.state")
            .warning("Spec validation: " + std::to_string(completed_count) + "/" + total +
                     " parts completed. Missing: " + first(3) + "...");
      }
    }

    // workflow_complete is set on every call, but "completed" keeps the timestamp of the first
    // completion.
    state.workflow_complete = true;
    if (state.completed.is_null()) state.completed = clock::iso_timestamp(rules_.now());
  });
}

AnalysisState AnalysisStateManager::update_modernization_preferences(const Json& preferences) const {
  return update([&](AnalysisState& state) {
    // Both maps are checked before any key is copied. Keys absent from `preferences` keep their
    // stored values.
    Json& stored =
        values::require_object(state.modernization_preferences, "The analysis state's \"modernization_preferences\"");
    for (const auto& [key, value] : values::require_object(preferences, "The modernization preferences").items()) {
      stored[key] = value;
    }
  });
}

fs::path AnalysisStateManager::write_artifact(const fs::path& folder, std::string_view prefix,
                                              const std::string& filename, const std::string& text,
                                              const std::optional<std::string>& stage) const {
  const fs::path path = folder / filename;
  // The write comes first and outside the lock; the stage reference is then recorded by a separate
  // locked update.
  utils::atomic_write(path, text);
  // An empty stage text counts as unset and falls back to the current stage, read by a separate
  // load outside the lock.
  Json effective = stage && !stage->empty() ? Json(*stage) : load().current_stage;
  // A current stage that is falsy or not text, such as a hand-edited number, records nothing, but
  // the written file stays.
  if (truthy(effective) && effective.is_string()) {
    _add_artifact_to_stage(effective.get<std::string>(), std::string(prefix) + filename);
  }
  return path;
}

fs::path AnalysisStateManager::write_data(const std::string& filename, const std::string& content,
                                          const std::optional<std::string>& stage) const {
  check_artifact_name(filename, "data");
  utils::make_folders(data_folder_);
  return write_artifact(data_folder_, "data/", filename, content, stage);
}

fs::path AnalysisStateManager::write_report(const std::string& filename, const std::string& content, bool append,
                                            const std::optional<std::string>& stage) const {
  check_artifact_name(filename, "reports");
  utils::make_folders(reports_folder_);
  const fs::path path = reports_folder_ / filename;
  std::string text = content;
  // The old text is read with its line ends turned to LF, so a CRLF report is rewritten with LF
  // endings. When append is set but the file is missing, only `content` is written.
  if (append && path_exists(path)) text = translate_newlines(read_text_file(path)) + "\n" + content;
  return write_artifact(reports_folder_, "reports/", filename, text, stage);
}

void AnalysisStateManager::_add_artifact_to_stage(const std::string& stage, const std::string& artifact_path) const {
  update([&](AnalysisState& state) {
    Json& stages = values::require_object(state.stages, "The analysis state's \"stages\"");
    if (!stages.contains(stage)) return false;
    Json& entry = stage_entry(stages, stage);
    // value_or gives an empty list for a missing "artifacts" key. The copy is changed and written
    // back only for a new reference, so a duplicate leaves the entry as it was.
    Json artifacts = value_or(entry, "artifacts", Json::array());
    if (values::contains(values::require_list(artifacts, "Artifacts of stage '" + stage + "'"), artifact_path)) {
      return false;
    }
    artifacts.push_back(artifact_path);
    entry["artifacts"] = std::move(artifacts);
    return true;
  });
}

fs::path AnalysisStateManager::resolve(const fs::path& filepath) const {
  // An absolute path is used as given and may lie outside the analysis folder.
  return filepath.is_absolute() ? filepath : folder_ / filepath;
}

Json AnalysisStateManager::get_file_stats(const fs::path& filepath) const {
  const fs::path path = resolve(filepath);
  // A missing path gives this all-zero map, without "binary".
  if (!path_exists(path)) return Json{{"exists", false}, {"lines", 0}, {"size_bytes", 0}, {"size_kb", 0}};
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  // A size failure, such as on a folder, raises through the path error helper before the file is
  // read.
  if (ec) throw_path_error(ec.value(), path);
  const std::string text = read_file(path);
  const std::optional<std::size_t> lines = count_lines_if_utf8(text);
  Json stats = Json::object();
  stats["exists"] = true;
  // When the bytes are not UTF-8 no lines are counted, so "lines" is 0 and "binary" is added
  // below.
  stats["lines"] = lines.value_or(0);
  stats["size_bytes"] = size;
  stats["size_kb"] = size_in_kb(size);
  if (!lines) stats["binary"] = true;
  return stats;
}

std::size_t AnalysisStateManager::count_pattern_matches(const fs::path& filepath, const std::string& pattern) const {
  const fs::path path = resolve(filepath);
  if (!path_exists(path)) return 0;
  // Line ends are translated before matching, so a pattern containing CR will not find the CRLF
  // endings of the file.
  const std::string text = translate_newlines(read_text_file(path));
  return Regex(pattern).count_matches(text);
}

ResumePoint AnalysisStateManager::get_current_stage() const {
  const AnalysisState state = load();
  // A completed run gives (null, null) even when stages are still marked in progress.
  if (truthy(state.workflow_complete)) return {};
  const Json& stages = values::require_object(state.stages, "The analysis state's \"stages\"");
  // Map order is the order of first recording, so the earliest-recorded stage in progress wins
  // over current_stage.
  for (const auto& [stage, entry] : stages.items()) {
    const Json& checked = values::require_object(entry, "Stage entry '" + stage + "'");
    const auto status = checked.find("status");
    if (status != checked.end() && *status == "in_progress") return {stage, "in_progress"};
  }
  if (!truthy(state.current_stage)) return {};
  Json status = "pending";
  // A current stage that is truthy but not text is returned as it is, with status "pending".
  if (state.current_stage.is_string()) {
    const auto it = stages.find(state.current_stage.get<std::string>());
    if (it != stages.end()) status = value_or(values::require_object(*it, "Stage entry"), "status", "pending");
  }
  return {state.current_stage, status};
}

Json AnalysisStateManager::get_context_for_prompt() const {
  const AnalysisState state = load();
  const fs::path cleaned = clean_path(folder_);
  // A folder path that cleans to "." gives an empty name rather than ".".
  const std::string folder_name = cleaned == "." ? "" : cleaned.filename().string();
  static const Regex chain_pattern(R"((\d{8}-\d{6})$)");
  // Worked: a folder "x-12345678-123456" gives "12345678-123456"; a name without that suffix is
  // used whole.
  const std::string chain_id = chain_pattern.search(decodable_tail(folder_name), 1).value_or(folder_name);

  bool common_artifacts_complete = false;
  for (const auto& id : values::require_list(state.stages_complete, "The analysis state's \"stages_complete\"")) {
    if (!id.is_string()) {
      throw MissingAttributeError("A stage id in stages_complete is not text (found '" + values::type_name(id) + "')");
    }
    // The scan stops at the first id beginning with "05", so a non-text id after it is never
    // checked.
    if (starts_with(id.get_ref<const std::string&>(), "05")) {
      common_artifacts_complete = true;
      break;
    }
  }

  const AnalysisInputs& in = state.inputs;
  // A value that truthy rejects takes the fallback text; any other value is copied as stored.
  const auto or_default = [](const Json& value, const char* fallback) {
    return truthy(value) ? value : Json(fallback);
  };
  Json context = Json::object();
  context["analysis_dir"] = path_text(folder_);
  context["data_dir"] = path_text(data_folder_);
  context["reports_dir"] = path_text(reports_folder_);
  context["project_path"] = state.project_path;
  context["scope"] = or_default(in.scope, "A");
  // Scope and the two impl inputs are each written under two names with the same value.
  context["analysis_scope"] = or_default(in.scope, "A");
  context["context"] = or_default(in.context, "");
  context["concern_type"] = or_default(in.concern_type, "");
  context["current_impl"] = or_default(in.current_impl, "");
  context["target_impl"] = or_default(in.target_impl, "");
  context["current_implementation"] = or_default(in.current_impl, "");
  context["target_implementation"] = or_default(in.target_impl, "");
  context["current_stage"] = state.current_stage;
  context["current_stage_num"] = state.current_stage_num;
  context["stages_complete"] = state.stages_complete;
  context["workflow_complete"] = state.workflow_complete;
  context["common_artifacts_complete"] = common_artifacts_complete;
  context["chain_id"] = chain_id;
  context["modernization_preferences"] = state.modernization_preferences;

  const fs::path scoring_file = data_folder_ / "validation-scoring.json";
  if (path_exists(scoring_file)) {
    std::string text;
    try {
      text = read_text_file(scoring_file);
    } catch (const FileSystemError&) {
      // An unreadable scoring file counts as an empty map, and text that is not JSON also becomes
      // an empty map; valid JSON that is not an object raises below.
      text = "{}";
    }
    const Json scoring = utils::safe_json_loads(text, Json::object());
    values::require_object(scoring, "The validation scoring");
    const Json complexity =
        values::require_object(value_or(scoring, "complexity", Json::object()), "The scoring's \"complexity\"");
    const Json feasibility =
        values::require_object(value_or(scoring, "feasibility", Json::object()), "The scoring's \"feasibility\"");
    // Missing scores become empty texts, so all seven keys are present whenever the file exists.
    context["complexity_score"] = value_or(complexity, "overall_score", "");
    context["complexity_rating"] = value_or(complexity, "rating", "");
    context["feasibility_inline"] = value_or(feasibility, "inline_upgrade", "");
    context["feasibility_greenfield"] = value_or(feasibility, "greenfield_rewrite", "");
    context["feasibility_hybrid"] = value_or(feasibility, "hybrid_approach", "");
    context["recommended_approach"] = value_or(feasibility, "recommended_approach", "");
    context["confidence_percentage"] = value_or(feasibility, "confidence_percentage", "");
  }

  // The mode is the only key written in upper case.
  context["SONDEX_MODE"] = state.sondex_mode;
  context["discovery_cache"] = state.discovery_cache;
  return context;
}

}  // namespace quorvel::core::state

/*
 * Works out which stage a staged command resumes with, from its saved state. _auto_detect_stage
 * picks the feature folder: the named one resolved under specs, or else the one discovery finds
 * from the repository root. _auto_detect_stage_of then maps that feature's recorded prompt stage
 * to a 1-based position. _auto_detect_deepwiki_stage instead walks the deepwiki table, filtered by
 * priority when one is given, against the wiki state. Missing or ill-shaped state falls back to
 * the first stage.
 */
#include <algorithm>
#include <filesystem>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/console/console.hpp"
#include "quorvel/core/constants/constants.hpp"
#include "quorvel/core/stages/stages.hpp"
#include "quorvel/core/state/feature_state_manager.hpp"
#include "quorvel/core/state/folders.hpp"
#include "quorvel/core/state/wiki_state_manager.hpp"
#include "quorvel/core/utils/utils.hpp"
#include "quorvel/core/workflow/configs/deepwiki/deepwiki.hpp"
#include "quorvel/setup/preflight/discovery.hpp"

namespace quorvel::core::stages {
namespace fs = std::filesystem;
using workflow::definitions::StageDefinition;

namespace {

// Gives the zero-based index of the first element equal to item, or nullopt. It also works on a
// Json array.
template <typename List, typename T>
std::optional<std::size_t> position(const List& list, const T& item) {
  const auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return std::nullopt;
  return static_cast<std::size_t>(it - list.begin());
}

// A recorded stage that is not a string goes through py_str, so it is still compared against the
// ids as text.
std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : py_str(value); }

}  // namespace

int _auto_detect_stage(std::string_view command, const std::optional<std::string>& feature_dir,
                       const std::vector<std::string>& stages) {
  std::optional<fs::path> folder;
  if (feature_dir && !feature_dir->empty()) {
    folder = state::resolve_feature_folder(*feature_dir, fs::path(constants::SPECS_DIR));
  } else {
    folder = setup::preflight::find_feature_dir(utils::find_repo_root());
  }
  const emit::Reporter& reporter = emit::default_reporter();
  return _auto_detect_stage_of(command, folder, stages, reporter.out(), reporter.out_color());
}

int _auto_detect_stage_of(std::string_view command, const std::optional<fs::path>& folder,
                          const std::vector<std::string>& stages, std::ostream& out, bool color) {
  // A missing file and a record lacking keys or attributes restart at stage 1. Other load errors,
  // such as JsonSyntaxError, pass to the caller.
  if (!folder) return 1;

  const state::FeatureStateManager manager(*folder);
  if (!manager.exists()) return 1;
  std::optional<state::FeatureState> loaded;
  try {
    loaded = manager.load();
  } catch (const NotFoundError&) {
    return 1;
  } catch (const MissingKeyError&) {
    return 1;
  } catch (const MissingAttributeError&) {
    return 1;
  }
  const state::PromptState* prompt = loaded->prompt(command);
  if (prompt == nullptr) return 1;

  const int count = static_cast<int>(stages.size());
  // A completed prompt gives the last stage itself, count, not count plus one.
  if (prompt->status == "completed") return count;
  if (!truthy(prompt->current_stage)) return 1;

  const std::string recorded = text_of(prompt->current_stage);
  // Index p is stage p+1, so the next stage is p+2, capped at count. For example, with 4 stages
  // and "02-setup" recorded (p=1), the result is 3.
  if (const auto p = position(stages, recorded)) return std::min(static_cast<int>(*p) + 2, count);

  const std::vector<std::string> first_five(stages.begin(),
                                            stages.begin() + std::min<std::ptrdiff_t>(5, std::ssize(stages)));
  console::Console console(out, color);
  // The recorded stage is the state file's text: it may hold style words.
  console.print("[yellow]Warning:[/yellow] Stage '" + console::escape(recorded) + "' not found in available stages");
  console.print("  Available stages: " + console::escape(join(first_five, ", ")) + (stages.size() > 5 ? "..." : ""));
  console.print("  Restarting workflow from stage 1");
  return 1;
}

std::optional<int> _auto_detect_deepwiki_stage(const std::vector<std::string>& /*stages*/,
                                               const std::optional<std::string>& priority,
                                               const std::optional<std::string>& wiki_dir) {
  std::vector<const StageDefinition*> chosen;
  if (priority && !priority->empty()) {
    chosen = workflow::configs::deepwiki::stages_by_priority(*priority);
  } else {
    for (const StageDefinition& s : workflow::configs::deepwiki::DEEPWIKI_WORKFLOW().stages()) chosen.push_back(&s);
  }
  std::vector<std::string> ids;
  for (const StageDefinition* s : chosen) ids.push_back(s->id);
  const int first = chosen.empty() ? 1 : chosen.front()->stage_num;

  const state::WikiStateManager manager(wiki_dir && !wiki_dir->empty() ? std::optional<fs::path>(*wiki_dir)
                                                                       : std::nullopt);
  if (!manager.exists()) return first;
  std::optional<state::WikiState> loaded;
  try {
    loaded = manager.load();
  } catch (const NotFoundError&) {
    return first;
  } catch (const MissingKeyError&) {
    return first;
  } catch (const MissingAttributeError&) {
    return first;
  }
  const state::WikiState& wiki = *loaded;
  if (truthy(wiki.workflow_complete)) return std::nullopt;

  // highest is the largest index of a completed id within the chosen list, or -1 when there is
  // none. Ids from other priorities and non-string entries are skipped.
  long highest = -1;
  const bool has_completed = wiki.stages_complete.is_array();
  if (has_completed) {
    for (const Json& id : wiki.stages_complete) {
      if (!id.is_string()) continue;
      if (const auto p = position(ids, id.get<std::string>())) highest = std::max(highest, static_cast<long>(*p));
    }
  }
  // A pending current stage is returned itself. An in_progress or empty status counts it as done.
  // Any other status, including a non-string one read as "?", leaves highest unchanged.
  if (wiki.current_stage.is_string()) {
    const std::string current = wiki.current_stage.get<std::string>();
    const auto c = current.empty() ? std::nullopt : position(ids, current);
    if (c) {
      const bool done = has_completed && position(wiki.stages_complete, Json(current)).has_value();
      const std::string status = wiki.current_status.is_string() ? wiki.current_status.get<std::string>() : "?";
      if (done) {
        // the completion record already counts
      } else if (status == "pending") {
        return chosen[*c]->stage_num;
      } else if (status == "in_progress" || status.empty()) {
        highest = std::max(highest, static_cast<long>(*c));  // a started stage counts as done
      }
    }
  }
  // The stage after the highest done one is returned by its table number, since a priority filter
  // may skip numbers. When highest is the last index, nothing is left and the result is nullopt.
  const std::size_t next = static_cast<std::size_t>(highest + 1);
  if (next >= chosen.size()) return std::nullopt;
  return chosen[next]->stage_num;
}

}  // namespace quorvel::core::stages

// The manager of one wiki folder's state file: set-up, stage progress, generation statistics,
// the business-context reference and file, the discovery cache, completion and the deepwiki
// prompt context. The staged-command runner uses the constructor, exists, load and
// complete_workflow; the other operations serve the deepwiki command's front end.
//
// A manager holds only its two paths. Every update loads the file, changes the record, saves it
// whole (atomically, stamping last_updated) and returns it, holding the folder's StateLock
// from the load to the save; nothing is cached.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/base/clock.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/core/constants/constants.hpp"
#include "quorvel/core/state/wiki_state.hpp"

namespace quorvel::core::state {

class WikiStateManager {
 public:
  // `wiki_dir` as given, or the relative folder "wiki" when absent or empty; touches no file.
  // `now` tells the time of the stamps.
  explicit WikiStateManager(const std::optional<std::filesystem::path>& wiki_dir = std::nullopt,
                            clock::Clock now = clock::now);

  const std::filesystem::path& wiki_dir() const noexcept { return wiki_dir_; }
  const std::filesystem::path& state_file() const noexcept { return state_file_; }

  // Whether anything exists at the state file.
  bool exists() const;

  // Creates the wiki folder and writes a fresh state (stage number 0, empty stage and status,
  // started and last_updated stamped, the counts, the components and the mode as given),
  // replacing any earlier state. Returns the record as saved. Raises FileSystemError.
  WikiState initialize(std::int64_t file_count = 0, std::int64_t symbol_count = 0,
                       const std::optional<std::vector<std::string>>& components = std::nullopt,
                       constants::SondexModeText sondex_mode = "mcp") const;

  // The same fresh state (no counts, no components, `sondex_mode`) unless the state file exists;
  // the test and the write happen under the folder's lock, so two first runs at once initialise
  // once and neither wipes what the other recorded. Raises FileSystemError.
  void initialize_if_missing(constants::SondexModeText sondex_mode) const;

  // Reads the state: NotFoundError "State file not found: <path>", InvalidValueError
  // "File too large: ...", TextDecodingError, JsonSyntaxError, MissingAttributeError.
  WikiState load() const;

  // Creates the wiki folder, stamps `state`'s last_updated (the caller's record too) and replaces
  // the state file whole. Raises FileSystemError; the previous file then stays whole.
  void save(WikiState& state) const;

  // Every update below loads, changes, saves and returns the record as saved; load's errors pass
  // to the caller.

  // Sets the current stage and status, takes the stage number from the id's leading digits (an id
  // without them, or whose digits do not fit a 64-bit integer, keeps the number), moves the id
  // between stages_complete and stages_skipped by the status, and replaces the stage's artifacts
  // when a non-empty list is given. Raises TypeError when a stored list has the wrong shape.
  WikiState update_stage(const std::string& stage_id, const std::string& status,
                         const std::optional<std::vector<std::string>>& artifacts = std::nullopt) const;

  // Records the business-context file path as given.
  WikiState update_business_context_file(const std::string& context_file) const;

  // The parsed business-context file, resolved against the repository root; an empty map when no
  // file is recorded, or it is missing, unreadable or not valid JSON. Raises the errors of load
  // and TextDecodingError for a file that is not UTF-8.
  Json load_business_context() const;

  // Writes each count or list that is given (zero and an empty list included).
  WikiState update_generation_stats(std::optional<std::int64_t> file_count = std::nullopt,
                                    std::optional<std::int64_t> symbol_count = std::nullopt,
                                    const std::optional<std::vector<std::string>>& components = std::nullopt) const;

  // Sets workflow_complete and stamps completed (again on every call).
  WikiState complete_workflow() const;

  // Sets one entry of the discovery cache, keeping the others.
  WikiState update_discovery_cache(const std::string& key, const Json& value) const;

  // Without a state file: an empty map, or no value when a key is given. Otherwise the whole
  // cache, or the value under `key` (no value when the key is missing).
  std::optional<Json> get_discovery_cache(const std::optional<std::string>& key = std::nullopt) const;

  // The deepwiki prompt context: {"wiki_dir", "state_exists": false, "SONDEX_MODE": "cli"}
  // without a state file, else eleven keys (see the source for their order).
  Json get_context_for_prompt() const;

 private:
  // Locks the folder, loads the record, applies `change` to it and saves it (which stamps
  // last_updated); returns the record as saved. An error leaves the file as it was.
  template <typename Change>
  WikiState update(Change change) const;

  std::filesystem::path wiki_dir_;
  std::filesystem::path state_file_;
  clock::Clock now_;
};

}  // namespace quorvel::core::state

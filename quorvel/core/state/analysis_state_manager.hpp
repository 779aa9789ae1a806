// The manager of one analyze-project run's folder: set-up, stage progress and completion,
// data and report artifacts, file statistics, the resume point and the prompt context.
//
// A manager holds only its paths. Every update loads "state.json", changes the record, saves it
// whole (atomically) and returns it; nothing is cached and nothing is locked. Its callers are
// the analyze-project command and the front end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/base/clock.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/core/constants/constants.hpp"
#include "quorvel/core/state/analysis_state.hpp"

namespace quorvel::core::state {

// The `current_chunk` argument of update_stage, which tells three cases apart: not given (the
// entry's "current_chunk" stays as it is), given as no value (recorded as null), or a number.
class ChunkArgument {
 public:
  constexpr ChunkArgument() = default;  // not given
  constexpr ChunkArgument(std::nullptr_t) : given_(true) {}
  constexpr ChunkArgument(std::int64_t chunk) : given_(true), chunk_(chunk) {}
  constexpr ChunkArgument(int chunk) : given_(true), chunk_(chunk) {}
  constexpr ChunkArgument(std::optional<std::int64_t> chunk) : given_(true), chunk_(chunk) {}

  constexpr bool given() const noexcept { return given_; }
  constexpr const std::optional<std::int64_t>& chunk() const noexcept { return chunk_; }

 private:
  bool given_ = false;
  std::optional<std::int64_t> chunk_;
};

// The inputs update_inputs records; a field with no value leaves the stored input unchanged, an
// empty text is recorded.
struct InputsUpdate {
  std::optional<std::string> scope;
  std::optional<std::string> context;
  std::optional<std::string> concern_type;
  std::optional<std::string> current_impl;
  std::optional<std::string> target_impl;
};

// Where to resume: (stage id, status), or (null, null) for a completed run or no current stage.
struct ResumePoint {
  Json stage;
  Json status;
  bool operator==(const ResumePoint&) const = default;
};

// What an analysis run is held to: the clock of its stamps, and the scope "A" spec parts with how
// many of them must be complete before a run with missing parts may be marked complete.
struct AnalysisRules {
  clock::Clock now = clock::now;
  std::vector<std::string> required_spec_parts = constants::SCOPE_A_REQUIRED_SPEC_PARTS();
  int min_completion_threshold = constants::SCOPE_A_MIN_COMPLETION_THRESHOLD();
};

class AnalysisStateManager {
 public:
  // Derives the state file and the data and reports folders; touches no file.
  explicit AnalysisStateManager(const std::filesystem::path& folder_path, AnalysisRules rules = {});

  const std::filesystem::path& folder() const noexcept { return folder_; }
  const std::filesystem::path& state_file() const noexcept { return state_file_; }
  const std::filesystem::path& data_path() const noexcept { return data_folder_; }
  const std::filesystem::path& reports_path() const noexcept { return reports_folder_; }

  // Creates the folder, "data" and "reports", and writes a fresh state at stage
  // "01a-initialization" (number 1), replacing any earlier state; files already in "data" and
  // "reports" stay. The mode is stored as given. Raises FileSystemError.
  AnalysisState initialize(const std::filesystem::path& project_path,
                           std::optional<std::string> git_branch = std::nullopt,
                           constants::SondexModeText sondex_mode = "mcp") const;

  // Whether anything exists at the state file.
  bool exists() const;

  // Reads the state: NotFoundError "State file not found: <path>", InvalidValueError
  // "File too large: ...", TextDecodingError, JsonSyntaxError, MissingAttributeError.
  AnalysisState load() const;

  // Creates the analysis folder (not "data" or "reports") and replaces the state file whole.
  void save(const AnalysisState& state) const;

  // Every update below loads, changes, saves and returns the record as saved; the errors of
  // load and save pass to the caller and a failure before the save leaves the file as it was.

  AnalysisState update_inputs(const InputsUpdate& inputs) const;
  AnalysisState update_project_path(const std::filesystem::path& project_path) const;
  // Stores the mode untested; a mode other than "mcp", "cli", "none" reads back as "cli".
  AnalysisState update_sondex_mode(const constants::SondexModeText& mode) const;
  // Replaces the whole discovery cache.
  AnalysisState update_discovery_cache(const Json& cache) const;

  // Marks "not given" for update_stage's current_chunk.
  static constexpr ChunkArgument NOT_PROVIDED{};

  // Records a stage: makes its entry ("pending", no artifacts) when new, sets its status,
  // replaces its artifacts when given, records current_chunk when given (null included), stamps
  // "started" at the first "in_progress" and "completed" at the first "completed", makes it the
  // current stage, sets the stage number when given and appends a completed stage to
  // stages_complete once. Raises TypeError when the stored entry or list has the wrong shape.
  AnalysisState update_stage(const std::string& stage, const std::string& status,
                             const std::optional<std::vector<std::string>>& artifacts = std::nullopt,
                             std::optional<std::int64_t> stage_num = std::nullopt,
                             ChunkArgument current_chunk = NOT_PROVIDED) const;

  // Completes every stage in progress, then, for scope "A" (an empty scope counts as "A"),
  // checks the required spec parts: with parts missing and fewer complete than the threshold it
  // raises InvalidValueError "Cannot mark workflow complete: only ..." and saves nothing; with
  // the threshold reached it logs a warning and goes on. Sets workflow_complete and, the first
  // time, completed.
  AnalysisState mark_complete() const;

  // Writes `content` unchanged to data/<filename> (atomically) and records "data/<filename>"
  // under `stage`, or under the current stage when `stage` is not set; nothing is recorded for a
  // stage without an entry. Returns the written path. Raises InvalidValueError, before anything is
  // written, for an absolute file name or one with a ".." part; after the write, the errors of
  // load (so a missing state file fails once the data file is there).
  std::filesystem::path write_data(const std::string& filename, const std::string& content,
                                   const std::optional<std::string>& stage = std::nullopt) const;

  // As write_data, into reports/; with `append`, an existing report's text (line ends read as
  // LF), one LF and `content` replace the report. Raises TextDecodingError before writing when
  // the report to append to is not UTF-8.
  std::filesystem::path write_report(const std::string& filename, const std::string& content, bool append = false,
                                     const std::optional<std::string>& stage = std::nullopt) const;

  // Merges `preferences` one level deep: each key takes its new value whole.
  AnalysisState update_modernization_preferences(const Json& preferences) const;

  // Records `artifact_path` once in the artifacts of the stage's entry and saves; does nothing
  // (and saves nothing) when the stage has no entry or the reference is already there.
  void _add_artifact_to_stage(const std::string& stage, const std::string& artifact_path) const;

  // The statistics map of a file ({"exists", "lines", "size_bytes", "size_kb"}, plus
  // "binary": true for a file that is not UTF-8). A relative path is taken from the analysis
  // folder. Raises FileSystemError when the path names a folder or cannot be read.
  Json get_file_stats(const std::filesystem::path& filepath) const;

  // The number of non-overlapping matches of `pattern` in the file's text (line ends read as LF),
  // empty matches included; 0 for a missing file. Raises InvalidValueError for a bad pattern,
  // TextDecodingError and FileSystemError.
  std::size_t count_pattern_matches(const std::filesystem::path& filepath, const std::string& pattern) const;

  // The first stage in progress, else the current stage with its recorded status ("pending"
  // when it has none); (null, null) for a completed run or an empty current stage.
  ResumePoint get_current_stage() const;

  // The analysis prompt context: 21 keys, or 28 when data/validation-scoring.json exists.
  Json get_context_for_prompt() const;

 private:
  // Locks the folder, loads the record, applies `change` to it and saves it; returns the record
  // as saved. A change that returns false saves nothing; an error leaves the file as it was.
  template <typename Change>
  AnalysisState update(Change change) const;

  std::filesystem::path resolve(const std::filesystem::path& filepath) const;
  std::filesystem::path write_artifact(const std::filesystem::path& folder, std::string_view prefix,
                                       const std::string& filename, const std::string& text,
                                       const std::optional<std::string>& stage) const;

  std::filesystem::path folder_;
  std::filesystem::path state_file_;
  std::filesystem::path data_folder_;
  std::filesystem::path reports_folder_;
  AnalysisRules rules_;
};

}  // namespace quorvel::core::state

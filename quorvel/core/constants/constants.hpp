// Package-wide constants.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/base/file_reader.hpp"

namespace quorvel::core::constants {

inline constexpr int SCHEMA_VERSION = 1;
// The largest state file that loading accepts: the limit of every read (10 MB).
inline constexpr std::uintmax_t MAX_FILE_SIZE_BYTES = MAX_READ_BYTES;

// Where a feature lives: the folder "specs" (under the repository root, or the current folder)
// holds one folder per feature, and each keeps its state file at ".state/state.json".
inline constexpr std::string_view SPECS_DIR = "specs";
inline constexpr std::string_view FEATURE_STATE_DIR = ".state";
inline constexpr std::string_view STATE_FILE_NAME = "state.json";
// "<feature folder>/.state/state.json" as text, for recovery commands that name the file.
inline std::string feature_state_file_text(std::string_view feature_folder) {
  return std::string(feature_folder) + "/" + std::string(FEATURE_STATE_DIR) + "/" + std::string(STATE_FILE_NAME);
}

// The recorded code-index access mode: "mcp", "cli" or "none".
using SondexModeText = std::string;

// The scope "A" spec fragments of the analyze-project workflow, and how many of them must be
// complete (a quarter) before an analysis with missing parts may be marked complete.
const std::vector<std::string>& SCOPE_A_REQUIRED_SPEC_PARTS();
int SCOPE_A_MIN_COMPLETION_THRESHOLD();

// The deep-dive lock file's timings, in seconds. Callers take them as defaults of arguments,
// so tests pass shorter ones instead of changing these.
inline constexpr int LOCK_TIMEOUT_SECONDS = 30;             // give up acquiring after this
inline constexpr double LOCK_RETRY_INTERVAL_SECONDS = 0.1;  // pause between two attempts
inline constexpr int STALE_LOCK_THRESHOLD_SECONDS = 120;    // a lock file older than this is abandoned

}  // namespace quorvel::core::constants

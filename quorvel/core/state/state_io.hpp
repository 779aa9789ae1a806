// The one rule by which the feature, analysis and wiki state managers read and write their
// files: a size guard, a strict parse that fails a corrupt file at once, and a whole-file
// atomic save. Managers hold only paths; nothing is cached.
#pragma once

#include <cstdint>
#include <filesystem>

#include "quorvel/base/json_fwd.hpp"
#include "quorvel/core/constants/constants.hpp"

namespace quorvel::core::state {

// Raises InvalidValueError "File too large: <path> (<size> MB). Maximum allowed: <limit> MB" when
// the file at `path` is larger than `max_size` bytes; returns when nothing exists there.
void _check_file_size(const std::filesystem::path& path, std::uintmax_t max_size = constants::MAX_FILE_SIZE_BYTES);

// Loads a state file: NotFoundError "State file not found: <path>" when it is missing, the size
// guard (taken from the opened file; at most the limit plus one byte is read, so a file that grows
// meanwhile is refused the same way), strict UTF-8 (TextDecodingError) and a strict JSON parse
// (JsonSyntaxError). Returns the parsed value, whatever its kind; the caller builds its record
// from it. Creates nothing.
Json load_state_json(const std::filesystem::path& state_file);

// Creates `state_dir` with its parents, then replaces `state_file` atomically with the indent-2
// JSON text of `dict`. Raises FileSystemError; the previous file then stays whole.
void save_state_json(const std::filesystem::path& state_dir, const std::filesystem::path& state_file, const Json& dict);

}  // namespace quorvel::core::state

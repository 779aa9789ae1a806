// Package-wide constants. The scope "A" values are read at each use, so tests may set them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorvel/base/file_reader.hpp"

namespace quorvel::core::constants {

inline constexpr int SCHEMA_VERSION = 1;
// The largest state file that loading accepts: the limit of every read (10 MB).
inline constexpr std::uintmax_t MAX_FILE_SIZE_BYTES = MAX_READ_BYTES;

// The recorded code-index access mode: "mcp", "cli" or "none".
using SondexModeText = std::string;

// The scope "A" spec fragments of the analyze-project workflow, and how many of them must be
// complete (a quarter) before an analysis with missing parts may be marked complete.
std::vector<std::string>& SCOPE_A_REQUIRED_SPEC_PARTS();
int& SCOPE_A_MIN_COMPLETION_THRESHOLD();

}  // namespace quorvel::core::constants

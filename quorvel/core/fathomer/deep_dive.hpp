// The locked part of the deep dive: reading "deep-dive-patterns.json", folding one call's
// analysis into it and writing it back. Internal to fathomer; deep_dive_scan runs it under the
// lock file, and the benchmark times it.
#pragma once

#include <cstddef>
#include <filesystem>

#include "quorvel/base/json.hpp"
#include "quorvel/core/fathomer/file_lock.hpp"

namespace quorvel::core::fathomer {

// How many entries of this call the earlier file held already.
struct MergeCounts {
  std::size_t files = 0;
  std::size_t symbols = 0;
};

// Merges `results` ({"files": {...}, "symbols": {...}}, replaced by the merged sections) with
// the file at `output_path` when there is one, then writes `results` there. A file that cannot
// be read, is not JSON or has another layout is first renamed aside to
// "<name>.corrupt-<seconds>" (seconds of `clock`; "-2", "-3", ... added while that name is taken),
// with the debug line and a warning naming the kept file, and the merge starts fresh. Raises
// FileSystemError when the file cannot be kept aside or written: nothing earlier is lost.
MergeCounts _merge_into_deep_dive_file(const std::filesystem::path& output_path, Json& results,
                                       const LockClock& clock = LockClock::system());

}  // namespace quorvel::core::fathomer

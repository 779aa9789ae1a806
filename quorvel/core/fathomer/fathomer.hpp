// The scan commands of the code-index analyses. Each scan asks the code index about one
// project through one SondexDiscovery per call, aggregates the answers and writes analysis data
// files (JSON, indent 2, ASCII only, insertion order, no final line break) into the data folder
// it is given; the analysis workflows read those files. Callers are outside the system: the
// front end's `scan` command stands in for the analysis prompts' script step.
//
// Every scan takes `project_path` and `data_dir` (used as given: a relative path stays relative
// to the current folder) and `mode` ("cli", "mcp" or "auto"; default "cli"). It answers with a
// map: {"success": true, <its counts>, "output": <path text of the file written>} when it ran to
// the end, and {"success": false, "error": "bramor-sondex not available or index not ready"}
// when the index is unavailable or not ready (then nothing is written). A failed query is
// skipped. Errors while creating the data folder or writing a file raise (FileSystemError);
// files written before the failure stay, and a file being replaced is never left half-written.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "quorvel/base/json.hpp"
#include "quorvel/core/wayfinder/sondex_discovery.hpp"

namespace quorvel::core::fathomer {

using SondexMode = wayfinder::SondexMode;

// (DeepDiveScanResult: deep_dive_scan's result record.)

// The first scan of an analysis: checks that the index is ready, lists its components, files
// and API endpoints, and writes "sondex-status.json", "file-manifest.json" and
// "tech-stack.json". Does not use the common gate answer: an unavailable index answers
// {"success": false, "error": <the layer's error>, "mode": "none"}, an index that is not ready
// {"success": false, "error": "Index not ready. Status: <status>", "mode": "none"}, and a failed
// file listing {"success": false, "error": <the listing's error>, "mode": "cli"}. The summary:
// success, mode, files_enumerated, components_detected, primary_language, outputs.
Json sondex_scan(const std::filesystem::path& project_path, const std::filesystem::path& data_dir,
                 const SondexMode& mode = "cli");

// Sorts the index's classes into the twelve categories of CATEGORY_PATTERNS and writes
// "category-patterns.json" (fixed-category layout). Summary: success, categories_found,
// total_symbols, components, output.
Json category_scan(const std::filesystem::path& project_path, const std::filesystem::path& data_dir,
                   const SondexMode& mode = "cli");

// Learns the codebase's naming suffixes and prefixes from all class, interface and type
// symbols, adds up to fifteen categories for the most frequent suffixes, sorts the classes
// into all categories and writes "category-patterns.json" (pattern-discovery layout).
// Summary: success, patterns_discovered, categories_found, total_symbols, components, output.
Json category_patterns_scan(const std::filesystem::path& project_path, const std::filesystem::path& data_dir,
                            const SondexMode& mode = "cli");

// (deep_dive_scan, config_scan, run_test_scan, quality_scan.)

// One architectural category: its name and the symbol-search patterns ("%" any run of
// characters) that find its classes.
struct Category {
  std::string name;
  std::vector<std::string> patterns;
};
using CategoryPatterns = std::vector<Category>;

// The twelve fixed categories with their 39 patterns, in search order. Built on first use.
const CategoryPatterns& CATEGORY_PATTERNS();

// (CONFIG_PATTERNS, TEST_PATTERNS.)

}  // namespace quorvel::core::fathomer

// The scan commands of the code-index analyses. Each scan asks the code index about one
// project through one SondexDiscovery per call, aggregates the answers and writes analysis data
// files (JSON, indent 2, ASCII only, insertion order, no final line break) into the data folder
// it is given; the analysis workflows read those files. Callers are outside the system: the
// front end's `scan` command stands in for the analysis prompts' script step.
//
// Every scan takes `project_path` and `data_dir` (used as given: a relative path stays relative
// to the current folder), `mode` ("cli", "mcp" or "auto"; default "cli") and the daemon client
// factory of its discovery record (empty, the default: linkwire's client at the address derived
// for the project; tests and benchmarks point it at a daemon of their own). It answers with a
// map: {"success": true, <its counts>, "output": <path text of the file written>} when it ran to
// the end, and {"success": false, "error": "bramor-sondex not available or index not ready"}
// when the index is unavailable or not ready (then nothing is written). A failed query is
// skipped. Errors while creating the data folder or writing a file raise (FileSystemError);
// files written before the failure stay, and a file being replaced is never left half-written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/base/json.hpp"
#include "quorvel/core/fathomer/audit_rules.hpp"
#include "quorvel/core/fathomer/file_lock.hpp"
#include "quorvel/core/wayfinder/sondex_discovery.hpp"

namespace quorvel::core::fathomer {

using SondexMode = wayfinder::SondexMode;
using DaemonClientFactory = wayfinder::DaemonClientFactory;

// deep_dive_scan's answer. Only `success` is always there; the map form leaves out what is
// absent. Done: the four counts and `output`. Failed (gate, lock time-out): `error`.
struct DeepDiveScanResult {
  bool success = false;
  std::optional<std::int64_t> files_analyzed;    // file entries in the file written
  std::optional<std::int64_t> symbols_analyzed;  // symbol entries in the file written
  std::optional<std::int64_t> files_merged;      // file entries of this call the earlier file held
  std::optional<std::int64_t> symbols_merged;    // symbol entries of this call the earlier file held
  std::optional<std::string> output;             // path text of the data file
  std::optional<std::string> error;

  // {"success", then the members that are set, in the order above}.
  Json to_dict() const;
};

// The lock's timings and clock for deep_dive_scan; tests shorten the timings or drive the clock.
// The daemon client factory is the other scans' last parameter.
struct DeepDiveOptions {
  LockTimings lock = {};
  LockClock clock = LockClock::system();
  DaemonClientFactory daemon_client_factory;
};

// The first scan of an analysis: checks that the index is ready, lists its components, files
// and API endpoints, and writes "sondex-status.json", "file-manifest.json" and
// "tech-stack.json". Does not use the common gate answer: an unavailable index answers
// {"success": false, "error": <the layer's error>, "mode": "none"}, an index that is not ready
// {"success": false, "error": "Index not ready. Status: <status>", "mode": "none"}, and a failed
// file listing {"success": false, "error": <the listing's error>, "mode": "cli"}. The summary:
// success, mode, files_enumerated, components_detected, primary_language, outputs.
Json sondex_scan(const std::filesystem::path& project_path, const std::filesystem::path& data_dir,
                 const SondexMode& mode = "cli", const DaemonClientFactory& daemon_client_factory = {});

// Sorts the index's classes into the twelve categories of CATEGORY_PATTERNS and writes
// "category-patterns.json" (fixed-category layout). Summary: success, categories_found,
// total_symbols, components, output.
Json category_scan(const std::filesystem::path& project_path, const std::filesystem::path& data_dir,
                   const SondexMode& mode = "cli", const DaemonClientFactory& daemon_client_factory = {});

// Learns the codebase's naming suffixes and prefixes from all class, interface and type
// symbols, adds up to fifteen categories for the most frequent suffixes, sorts the classes
// into all categories and writes "category-patterns.json" (pattern-discovery layout).
// Summary: success, patterns_discovered, categories_found, total_symbols, components, output.
Json category_patterns_scan(const std::filesystem::path& project_path, const std::filesystem::path& data_dir,
                            const SondexMode& mode = "cli", const DaemonClientFactory& daemon_client_factory = {});

// Analyses the given files (symbols, imports, related files, tests) and fully qualified names
// (callers, references, impact, type hierarchy) in the order given, then, holding the lock file
// "deep-dive-patterns.lock" beside it, merges them into "deep-dive-patterns.json": an entry
// analysed again keeps its place and what this call could not learn, new entries go last.
// No query runs for an absent or empty list. An earlier file that cannot be read or merged is
// renamed aside ("deep-dive-patterns.json.corrupt-<seconds>") with a warning, never lost.
// A lock not had within the time-out answers {"success": false, "error": <the time-out text>},
// leaving the file as it was. Raises FileSystemError when the lock or the file cannot be
// handled (the lock is released on every way out).
DeepDiveScanResult deep_dive_scan(const std::filesystem::path& project_path, const std::filesystem::path& data_dir,
                                  const std::optional<std::vector<std::string>>& files = std::nullopt,
                                  const std::optional<std::vector<std::string>>& fqns = std::nullopt,
                                  const SondexMode& mode = "cli", const DeepDiveOptions& options = {});

// Lists the configuration files by each glob of CONFIG_PATTERNS, grouped by glob, and the first
// 20 source locations that mention configuration, into "config-analysis.json". Summary:
// success, config_files_found (a file listed by two globs counts twice), categories, output.
Json config_scan(const std::filesystem::path& project_path, const std::filesystem::path& data_dir,
                 const SondexMode& mode = "cli", const DaemonClientFactory& daemon_client_factory = {});

// Lists the test files by each glob of TEST_PATTERNS (a file once, as first listed), asks which
// code each of the first 20 exercises, and lists the classes named like tests, into
// "test-audit.json". Summary: success, test_files_found, test_classes_found,
// coverage_mappings, output.
Json run_test_scan(const std::filesystem::path& project_path, const std::filesystem::path& data_dir,
                   const SondexMode& mode = "cli", const DaemonClientFactory& daemon_client_factory = {});

// Asks for dependency cycles between components, dead code and change hotspots (by file and by
// component) over 30 days, and scores them (see _calculate_quality_score), into
// "quality-gates.json". Summary: success, circular_dependencies, dead_code_symbols, hotspots
// (file hotspots), quality_score, output.
Json quality_scan(const std::filesystem::path& project_path, const std::filesystem::path& data_dir,
                  const SondexMode& mode = "cli", const DaemonClientFactory& daemon_client_factory = {});

// One architectural category: its name and the symbol-search patterns ("%" any run of
// characters) that find its classes.
struct Category {
  std::string name;
  std::vector<std::string> patterns;
};
using CategoryPatterns = std::vector<Category>;

// The twelve fixed categories with their 39 patterns, in search order. Built on first use.
const CategoryPatterns& CATEGORY_PATTERNS();

// CONFIG_PATTERNS and TEST_PATTERNS: see audit_rules.hpp.

}  // namespace quorvel::core::fathomer

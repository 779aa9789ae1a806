// The index enumerator: reads the whole code index through the daemon client and reduces it to
// repeatable patterns for the analysis workflows (extensions, source extensions, languages,
// test-file patterns, the naming patterns of type symbols) with a few statistics.
// Its entry point, enumerate_index, is awaited by an outside caller in its own event loop (here
// the `enumerate-index` command); the functions with a leading underscore are its pure steps.
#pragma once

#include <array>
#include <asio/awaitable.hpp>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/base/json.hpp"
#include "quorvel/core/naming/naming.hpp"

namespace quorvel::core::tallyman {

using naming::OrderedCounter;
using naming::Platform;

// ---------------------------------------------------------------------------------------------
// Module constants.

inline constexpr std::string_view LOGGER_NAME = "quorvel.core.tallyman";

using naming::MAX_PATTERN_LENGTH;
using naming::MIN_PATTERN_LENGTH;
using naming::MIN_PATTERN_OCCURRENCES;
using naming::PATTERN_SYMBOL_KINDS;

// Extension (with its dot) to language name: 37 entries, grouped by language, in table order.
// ".h" is "c"; the key ".R" is never reached, as lookups use the lower-cased extension.
const std::vector<std::pair<std::string_view, std::string_view>>& EXT_TO_LANG();
// The 28 extensions that are not source code.
const std::set<std::string, std::less<>>& NON_SOURCE_EXTS();
// The 13 language names (lower case) that are not programming languages.
const std::set<std::string, std::less<>>& NON_PROGRAMMING_LANGUAGES();
// The 20 default test-file globs, in order; the first five are the fallback test patterns.
// Bare globs matched against file names; the test scan's own list of the same name,
// fathomer::TEST_PATTERNS (fathomer/audit_rules.hpp), is another set of "**/" globs.
const std::vector<std::string_view>& TEST_PATTERNS();

// The language of a lower-cased extension, or none.
std::optional<std::string_view> language_of_extension(std::string_view lower_extension);

// ---------------------------------------------------------------------------------------------
// Language summaries: {"primary", "detected", "distribution"}, a fresh value each call.

// From the index's own language names (first-seen order breaks ties): the programming languages
// only, or every name when none of them is one. Names are kept as counted ("Python" and
// "python" are two languages); only the non-programming test folds case.
Json _detect_languages_from_index(const OrderedCounter& lang_counts);
// From extension counts, through EXT_TO_LANG; extensions in NON_SOURCE_EXTS are skipped.
Json _detect_all_languages(const OrderedCounter& ext_counts);

// ---------------------------------------------------------------------------------------------
// Test files.

// True when the whole file name matches one of TEST_PATTERNS ("*" matches any run, "/"
// included); case-sensitive, but without regard to case on Windows.
bool _is_test_file(std::string_view filename, Platform platform = naming::current_platform());
// The distinct globs that the file names of `test_files` (paths) follow, ascending.
std::vector<std::string> _detect_test_patterns(const std::vector<std::string>& test_files,
                                               Platform platform = naming::current_platform());

// ---------------------------------------------------------------------------------------------
// Summaries.

// The file pattern summary of a file list: {"extensions", "source_only", "languages",
// "test_patterns", "test_file_count"}. Entries without a "path" (or null, or "") are skipped.
// Raises TypeError when `files` is not a list, an entry is not a map, or a "path" or
// "language" is neither absent, null nor a text.
Json _extract_file_patterns(const Json& files, Platform platform = naming::current_platform());

// The component pattern summary of a symbol list with the enumerator's limits (prefixes of at
// most 20 characters, 20 suffix counts, 10 prefix counts). Raises TypeError for a wrong shape.
Json _extract_component_patterns(const Json& symbols);

// ---------------------------------------------------------------------------------------------
// The enumeration.

// Where enumerate_index finds the daemon. `daemon_address` absent: the address the client derives
// for the root; given: that address (a socket path or "tcp://127.0.0.1:<port>"), for a daemon of a
// test's or a benchmark's own.
struct EnumerateOptions {
  std::optional<std::string> daemon_address;
};

// Reads the whole index through one MCPClient for `repo_root` (absent: the client finds the
// root) and answers, keys in this order, {"success": true, "file_patterns", "component_patterns",
// "stats"}, or {"success": false, "error"} with one of:
//   "bramor-sondex daemon not running. Start with: bramor-sondex daemon start"
//   "MCP error during enumeration: " + the client error's message
//   "Unexpected error: " + the message of any other failure (also logged at error level)
// Lazy: nothing happens until it is awaited. Failures while creating the client, and failures
// of the daemon check that are not client errors, leave as exceptions; so does a cancellation.
asio::awaitable<Json> enumerate_index(std::optional<std::filesystem::path> repo_root = std::nullopt,
                                      EnumerateOptions options = {});

}  // namespace quorvel::core::tallyman

// Naming rules shared by the two code-index analyses: the index enumerator (tallyman) and the
// scans (fathomer). One implementation of the word split of type names, the suffix and prefix
// rules and their counting, with the limits that differ between the two as parameters; plus
// the one rule for the file name and extension of a path, and the first-seen-order counter
// both use. Pure functions: no input or output, no logging, no state between calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quorvel/base/json_fwd.hpp"

namespace quorvel::core::naming {

// ---------------------------------------------------------------------------------------------
// Limits. The three constants are the same in both analyses; PatternLimits holds what differs.

// The least count at which a pattern enters the `suffixes` / `prefixes` lists.
inline constexpr std::int64_t MIN_PATTERN_OCCURRENCES = 2;
// The shortest accepted suffix, and the shortest prefix other than one upper-case letter.
inline constexpr std::size_t MIN_PATTERN_LENGTH = 3;
// The longest accepted suffix (and, for the enumerator, prefix).
inline constexpr std::size_t MAX_PATTERN_LENGTH = 20;
// Names shorter than this are not analysed at all. Fixed: it does not follow MIN_PATTERN_LENGTH.
inline constexpr std::size_t MIN_NAME_LENGTH = 3;
// The symbol kinds whose names feed the naming patterns, in the order both analyses fetch them.
inline constexpr std::array<std::string_view, 3> PATTERN_SYMBOL_KINDS = {"class", "interface", "type"};

struct PatternLimits {
  std::optional<std::size_t> max_prefix_length;  // no value: no upper bound
  std::size_t suffix_counts;                     // entries kept in `suffix_counts`
  std::size_t prefix_counts;                     // entries kept in `prefix_counts`
};

// The index enumerator's limits.
inline constexpr PatternLimits ENUMERATOR_LIMITS{
    .max_prefix_length = MAX_PATTERN_LENGTH, .suffix_counts = 20, .prefix_counts = 10};
// The category-patterns scan's limits.
inline constexpr PatternLimits SCAN_LIMITS{.max_prefix_length = std::nullopt, .suffix_counts = 30, .prefix_counts = 20};

// ---------------------------------------------------------------------------------------------
// Words, suffixes and prefixes. All lengths are in code points.

// The words of a type name, in order: capitalised words, lower-case runs, runs of upper-case
// letters that end before a capitalised word, a digit, a non-word character or the end, and
// runs of decimal digits (of any script). Everything else only separates: "USER_ID" gives
// ["ID"], "MyHTTP_Server" gives ["My", "Server"], "ÜberService" gives ["ber", "Service"].
// Bytes that are not UTF-8 separate like any other non-word character.
std::vector<std::string> split_pascal_case(std::string_view name);

// The last word when there are at least two and it has 3 to 20 code points; else none.
std::optional<std::string_view> suffix_of(std::span<const std::string_view> words);
// The first word when there are at least two and it is one upper-case ASCII letter or has at
// least 3 code points (and at most limits.max_prefix_length, when set); else none.
std::optional<std::string_view> prefix_of(std::span<const std::string_view> words, const PatternLimits& limits);

// Convenience forms that split `name` themselves.
std::optional<std::string> extract_suffix(std::string_view name);
std::optional<std::string> extract_prefix(std::string_view name, const PatternLimits& limits);

// ---------------------------------------------------------------------------------------------
// Counting.

// A multiset counter that keeps its keys in first-seen order.
class OrderedCounter {
 public:
  using Entry = std::pair<std::string, std::int64_t>;

  void add(std::string_view key, std::int64_t count = 1);
  std::int64_t count(std::string_view key) const;  // 0 when never counted
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  // Keys with their counts, in first-seen order.
  const std::deque<Entry>& entries() const noexcept { return entries_; }
  // The same, ordered by count, highest first; equal counts keep first-seen order.
  std::vector<Entry> most_common() const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  std::deque<Entry> entries_;  // a deque: the index's views stay valid as it grows
  std::unordered_map<std::string_view, std::size_t, Hash, std::equal_to<>> index_;
};

namespace detail {
struct WordSplitter;
}

// Counts suffix and prefix patterns name by name; each name is split once.
class ComponentPatternCounter {
 public:
  explicit ComponentPatternCounter(PatternLimits limits);
  ~ComponentPatternCounter();
  ComponentPatternCounter(const ComponentPatternCounter&) = delete;
  ComponentPatternCounter& operator=(const ComponentPatternCounter&) = delete;

  // Counts one name. Returns false when the name filter (empty, or shorter than 3 code points)
  // skipped it; such a name counts nowhere, not even in `total_analyzed`.
  bool add(std::string_view name);

  // The component pattern summary, keys in this order: "suffixes", "prefixes" (patterns counted
  // at least MIN_PATTERN_OCCURRENCES times, highest count first), "suffix_counts",
  // "prefix_counts" (the most common entries up to the limits, once-counted ones included) and
  // "total_analyzed". A fresh value owned by the caller.
  Json summary() const;

 private:
  PatternLimits limits_;
  std::unique_ptr<detail::WordSplitter> splitter_;
  OrderedCounter suffixes_;
  OrderedCounter prefixes_;
  std::int64_t analyzed_ = 0;
};

// The component pattern summary of a symbol list (a JSON list of maps; each record's "name" is
// read: absent or null counts as empty). Raises TypeError when `symbols` is not a list, a record
// is not a map, or a "name" is neither absent, null nor a text: a wrong shape fails instead of
// giving counts that look right.
Json count_component_patterns(const Json& symbols, const PatternLimits& limits);

// ---------------------------------------------------------------------------------------------
// Paths, texts.

enum class Platform { posix, windows };

// The platform this build runs on.
Platform current_platform() noexcept;

// The file name of a path: its last component, split at "/" (on Windows also at "\"), empty
// components and "." ignored. "src/app/" gives "app"; "" and "/" give "".
std::string_view file_name(std::string_view path, Platform platform = current_platform());

// The extension of a file name, lower-cased (Unicode-aware): from its last "." to the end when
// that dot is neither the first nor the last character; else none. ".gitignore", "Makefile"
// and "notes." have none; "archive.tar.GZ" has ".gz".
std::optional<std::string> name_extension(std::string_view name);

// name_extension(file_name(path, platform)).
std::optional<std::string> path_extension(std::string_view path, Platform platform = current_platform());

// Full Unicode lower-casing, locale-independent ("Σ" at a word's end becomes "ς"); ASCII text
// takes a fast path. Bytes that are not UTF-8 are kept.
std::string unicode_lower(std::string_view text);

// Number of code points in UTF-8 text (each byte that is not UTF-8 counts as one).
std::size_t code_point_count(std::string_view text) noexcept;

}  // namespace quorvel::core::naming

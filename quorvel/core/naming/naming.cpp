// The word split, the suffix and prefix rules and their counting.
#include "quorvel/core/naming/naming.hpp"

#include <pcre2.h>

#include <algorithm>
#include <utility>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/text.hpp"

namespace quorvel::core::naming {

namespace {

// First alternative that matches wins, not the longest; with UCP, \d is any decimal digit and
// \W anything that is neither a letter, a number nor "_", while [A-Z] and [a-z] stay ASCII.
constexpr std::string_view WORD_PATTERN = R"([A-Z]?[a-z]+|[A-Z]+(?=[A-Z][a-z]|\d|\W|$)|\d+)";

class CompiledPattern {
 public:
  CompiledPattern() {
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(WORD_PATTERN.data()), WORD_PATTERN.size(), PCRE2_UTF | PCRE2_UCP,
                          &error, &error_offset, nullptr);
    if (code_ == nullptr) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(error, message, sizeof message);
      throw InvalidValueError("Word pattern does not compile: " + std::string(reinterpret_cast<char*>(message)));
    }
    // Without JIT support the interpreter serves, only slower.
    (void)pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
  }
  ~CompiledPattern() { pcre2_code_free(code_); }
  CompiledPattern(const CompiledPattern&) = delete;
  CompiledPattern& operator=(const CompiledPattern&) = delete;
  const pcre2_code* code() const noexcept { return code_; }

 private:
  pcre2_code* code_ = nullptr;
};

const pcre2_code* word_pattern() {
  static const CompiledPattern compiled;
  return compiled.code();
}

// A short printed form of a value for messages, so one huge record does not flood them.
std::string short_repr(const Json& value) {
  std::string text = py_repr(value);
  constexpr std::size_t LIMIT = 200;
  if (text.size() > LIMIT) {
    text.resize(whole_characters(std::string_view(text).substr(0, LIMIT)));
    text += "...";
  }
  return text;
}

}  // namespace

namespace detail {

// Splits names into views of one buffer, reusing its match data and word list between names.
struct WordSplitter {
  WordSplitter() : data(pcre2_match_data_create_from_pattern(word_pattern(), nullptr)) {
    if (data == nullptr) throw std::bad_alloc();
  }
  ~WordSplitter() { pcre2_match_data_free(data); }
  WordSplitter(const WordSplitter&) = delete;
  WordSplitter& operator=(const WordSplitter&) = delete;

  // The text that is matched: `name` itself when it is UTF-8, else a copy in which every byte
  // that is not becomes U+FFFD (a non-word character, so it only separates).
  std::string_view subject(std::string_view name) {
    if (is_valid_utf8(name)) return name;
    buffer.clear();
    for (std::size_t i = 0; i < name.size();) {
      char32_t cp = 0;
      const std::size_t length = decode_utf8(name, i, cp);
      if (length == 0) {
        buffer += "\xEF\xBF\xBD";
        ++i;
      } else {
        buffer.append(name.substr(i, length));
        i += length;
      }
    }
    return buffer;
  }

  // The words of `text` (which must be UTF-8), as views into it, valid until the next call.
  std::span<const std::string_view> split(std::string_view text) {
    words.clear();
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(text.data());
    PCRE2_SIZE offset = 0;
    while (offset < text.size()) {
      const int rc = pcre2_match(word_pattern(), bytes, text.size(), offset, PCRE2_NO_UTF_CHECK, data, nullptr);
      if (rc == PCRE2_ERROR_NOMATCH) break;
      if (rc < 0) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(rc, message, sizeof message);
        throw InvalidValueError("Cannot split the name " + short_repr(Json(std::string(text))) + ": " +
                                std::string(reinterpret_cast<char*>(message)));
      }
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
      // Every alternative consumes at least one character, so the search always advances.
      words.push_back(text.substr(ovector[0], ovector[1] - ovector[0]));
      offset = ovector[1];
    }
    return words;
  }

  pcre2_match_data* data;
  std::string buffer;
  std::vector<std::string_view> words;
};

}  // namespace detail

std::size_t code_point_count(std::string_view text) noexcept {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t length = decode_utf8(text, i, cp);
    i += length == 0 ? 1 : length;
    ++count;
  }
  return count;
}

namespace {

// Code points of UTF-8 text known to be valid: every byte but the continuation bytes.
std::size_t valid_code_points(std::string_view text) noexcept {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

}  // namespace

std::optional<std::string_view> suffix_of(std::span<const std::string_view> words) {
  if (words.size() < 2) return std::nullopt;
  const std::string_view last = words.back();
  const std::size_t length = valid_code_points(last);
  if (length < MIN_PATTERN_LENGTH || length > MAX_PATTERN_LENGTH) return std::nullopt;
  return last;
}

std::optional<std::string_view> prefix_of(std::span<const std::string_view> words, const PatternLimits& limits) {
  if (words.size() < 2) return std::nullopt;
  const std::string_view first = words.front();
  const std::size_t length = valid_code_points(first);
  if (limits.max_prefix_length && length > *limits.max_prefix_length) return std::nullopt;
  if (length == 1) {
    if (first.size() == 1 && first[0] >= 'A' && first[0] <= 'Z') return first;
    return std::nullopt;
  }
  if (length < MIN_PATTERN_LENGTH) return std::nullopt;
  return first;
}

std::vector<std::string> split_pascal_case(std::string_view name) {
  detail::WordSplitter splitter;
  const auto words = splitter.split(splitter.subject(name));
  return {words.begin(), words.end()};
}

std::optional<std::string> extract_suffix(std::string_view name) {
  detail::WordSplitter splitter;
  const auto suffix = suffix_of(splitter.split(splitter.subject(name)));
  return suffix ? std::optional<std::string>(*suffix) : std::nullopt;
}

std::optional<std::string> extract_prefix(std::string_view name, const PatternLimits& limits) {
  detail::WordSplitter splitter;
  const auto prefix = prefix_of(splitter.split(splitter.subject(name)), limits);
  return prefix ? std::optional<std::string>(*prefix) : std::nullopt;
}

void OrderedCounter::add(std::string_view key, std::int64_t count) {
  if (const auto it = index_.find(key); it != index_.end()) {
    entries_[it->second].second += count;
    return;
  }
  entries_.emplace_back(std::string(key), count);
  index_.emplace(entries_.back().first, entries_.size() - 1);
}

std::int64_t OrderedCounter::count(std::string_view key) const {
  const auto it = index_.find(key);
  return it == index_.end() ? 0 : entries_[it->second].second;
}

std::vector<OrderedCounter::Entry> OrderedCounter::most_common() const {
  std::vector<Entry> ordered(entries_.begin(), entries_.end());
  std::stable_sort(ordered.begin(), ordered.end(), [](const Entry& a, const Entry& b) { return a.second > b.second; });
  return ordered;
}

ComponentPatternCounter::ComponentPatternCounter(PatternLimits limits)
    : limits_(limits), splitter_(std::make_unique<detail::WordSplitter>()) {}

ComponentPatternCounter::~ComponentPatternCounter() = default;

bool ComponentPatternCounter::add(std::string_view name) {
  const std::string_view text = splitter_->subject(name);
  if (valid_code_points(text) < MIN_NAME_LENGTH) return false;
  ++analyzed_;
  const auto words = splitter_->split(text);
  if (const auto suffix = suffix_of(words)) suffixes_.add(*suffix);
  if (const auto prefix = prefix_of(words, limits_)) prefixes_.add(*prefix);
  return true;
}

namespace {

void add_summary_lists(const OrderedCounter& counter, std::size_t limit, Json& patterns, Json& counts) {
  const auto ordered = counter.most_common();
  for (const auto& [pattern, count] : ordered) {
    if (count < MIN_PATTERN_OCCURRENCES) break;  // ordered by count: the rest are lower
    patterns.push_back(pattern);
  }
  const std::size_t kept = std::min(limit, ordered.size());
  for (std::size_t i = 0; i < kept; ++i) counts[ordered[i].first] = ordered[i].second;
}

}  // namespace

Json ComponentPatternCounter::summary() const {
  Json suffix_list = Json::array();
  Json prefix_list = Json::array();
  Json suffix_counts = Json::object();
  Json prefix_counts = Json::object();
  add_summary_lists(suffixes_, limits_.suffix_counts, suffix_list, suffix_counts);
  add_summary_lists(prefixes_, limits_.prefix_counts, prefix_list, prefix_counts);
  Json summary = Json::object();
  summary["suffixes"] = std::move(suffix_list);
  summary["prefixes"] = std::move(prefix_list);
  summary["suffix_counts"] = std::move(suffix_counts);
  summary["prefix_counts"] = std::move(prefix_counts);
  summary["total_analyzed"] = analyzed_;
  return summary;
}

Json count_component_patterns(const Json& symbols, const PatternLimits& limits) {
  if (!symbols.is_array()) throw TypeError("Symbol list is not a list: " + short_repr(symbols));
  ComponentPatternCounter counter(limits);
  for (const Json& record : symbols) {
    if (!record.is_object()) throw TypeError("Symbol record is not a map: " + short_repr(record));
    const auto name = record.find("name");
    if (name == record.end() || name->is_null()) continue;  // counts as empty: skipped
    if (!name->is_string()) throw TypeError("Symbol name is not a text: " + short_repr(*name));
    counter.add(name->get_ref<const std::string&>());
  }
  return counter.summary();
}

}  // namespace quorvel::core::naming

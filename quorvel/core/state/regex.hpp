// A compiled regular expression over UTF-8 text (PCRE2, JIT when available), with the two uses
// the state store has: counting matches like a find-all and a search for one group.
// Patterns get no flags: "^" anchors at the start of the text, "$" at its end or before a final
// LF, "." matches no LF. Internal to the state library.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::core::state {

class Regex {
 public:
  // Raises InvalidValueError with the engine's message when `pattern` does not compile.
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Non-overlapping matches from left to right, empty matches included ("x*" on "abxd" gives 5).
  // `text` must be valid UTF-8 (the caller checks it once). Raises InvalidValueError when the
  // engine gives up (match or depth limit).
  std::size_t count_matches(std::string_view text) const;

  // The text of group `group` of the first match, or no value when nothing matches.
  std::optional<std::string> search(std::string_view text, int group = 0) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::core::state

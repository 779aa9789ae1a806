/*
 * Wraps PCRE2: a pattern is compiled once, with LF as the only newline and with UTF and Unicode
 * properties on, and is then matched either repeatedly to count matches or once to extract a
 * group. The compiled code lives in Impl and is freed with the Regex. Each call creates its own
 * match data, which MatchData frees on every exit path, so calls share no mutable state. Every
 * match goes through match().
 */
#include "quorvel/core/state/regex.hpp"

#include <pcre2.h>

#include "quorvel/base/errors.hpp"

namespace quorvel::core::state {
namespace {

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  // A negative result means the code has no message, so the bare number is shown instead.
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  return n < 0 ? "error " + std::to_string(code) : std::string(reinterpret_cast<const char*>(buffer));
}

// One match attempt; a pattern too deep for the JIT stack is run again by the interpreter.
int match(const pcre2_code* code, PCRE2_SPTR subject, PCRE2_SIZE length, PCRE2_SIZE start, std::uint32_t options,
          pcre2_match_data* data) {
  // A null match context gives the default JIT stack, so deeply nested patterns may hit its limit.
  const int rc = pcre2_match(code, subject, length, start, options, data, nullptr);
  if (rc != PCRE2_ERROR_JIT_STACKLIMIT) return rc;
  return pcre2_match(code, subject, length, start, options | PCRE2_NO_JIT, data, nullptr);
}

struct MatchData {
  pcre2_match_data* data;
  ~MatchData() { pcre2_match_data_free(data); }
};

}  // namespace

struct Regex::Impl {
  pcre2_code* code = nullptr;
  ~Impl() { pcre2_code_free(code); }
};

Regex::Regex(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP,
                              &error, &offset, context);
  // The context is needed only during compilation, so it is freed before the error check.
  pcre2_compile_context_free(context);
  if (impl_->code == nullptr) {
    throw InvalidValueError("Invalid regular expression '" + std::string(pattern) + "': " + pcre2_message(error) +
                            " at position " + std::to_string(offset));
  }
  // Without JIT the interpreter serves; a failed JIT compile is no error.
  pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
}

Regex::~Regex() = default;

std::size_t Regex::count_matches(std::string_view text) const {
  MatchData md{pcre2_match_data_create_from_pattern(impl_->code, nullptr)};
  if (md.data == nullptr) throw std::bad_alloc();
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  const PCRE2_SIZE length = text.size();
  std::size_t count = 0;
  PCRE2_SIZE start = 0;
  std::uint32_t options = 0;
  // start may equal length, so an empty match at the very end is counted too; "x*" on "abxd" gets
  // its fifth, empty match at offset 4.
  while (start <= length) {
    const int rc = match(impl_->code, subject, length, start, options | PCRE2_NO_UTF_CHECK, md.data);
    if (rc == PCRE2_ERROR_NOMATCH) {
      if (options == 0) break;
      // No non-empty match at the place of an empty one: move on by one code point.
      options = 0;
      ++start;
      while (start < length && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
      continue;
    }
    if (rc < 0) throw InvalidValueError("Regular expression match failed: " + pcre2_message(rc));
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(md.data);
    ++count;
    // An empty match is retried at the same place for a non-empty one, as a find-all does.
    options = ovector[0] == ovector[1] ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
    start = ovector[1];
  }
  return count;
}

std::optional<std::string> Regex::search(std::string_view text, int group) const {
  MatchData md{pcre2_match_data_create_from_pattern(impl_->code, nullptr)};
  if (md.data == nullptr) throw std::bad_alloc();
  const int rc = match(impl_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md.data);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) throw InvalidValueError("Regular expression match failed: " + pcre2_message(rc));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(md.data);
  // rc is one more than the highest group that matched, so a higher group, or one that took no
  // part in the match, gives no value instead of an error.
  if (group >= rc || ovector[2 * group] == PCRE2_UNSET) return std::nullopt;
  return std::string(text.substr(ovector[2 * group], ovector[2 * group + 1] - ovector[2 * group]));
}

}  // namespace quorvel::core::state

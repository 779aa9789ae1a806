#include "quorvel/core/state/text_scan.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quorvel/base/text.hpp"

namespace quorvel::core::state {
namespace {

// The length of the line break at `i`, 0 when there is none (the text is valid UTF-8).
inline std::size_t break_at(const unsigned char* p, std::size_t i, std::size_t n) {
  const unsigned char c = p[i];
  if (c == '\r') return (i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
  if (c == '\n' || c == '\v' || c == '\f' || (c >= 0x1C && c <= 0x1E)) return 1;
  if (c == 0xC2 && i + 1 < n && p[i + 1] == 0x85) return 2;                                            // U+0085
  if (c == 0xE2 && i + 2 < n && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) return 3;  // U+2028/9
  return 0;
}

// Counts the line breaks that start before `stop`, moving `i` past the last one seen.
inline void count_breaks(const unsigned char* p, std::size_t& i, std::size_t stop, std::size_t n, std::size_t& breaks) {
  while (i < stop) {
    const std::size_t length = break_at(p, i, n);
    if (length == 0) {
      ++i;
    } else {
      ++breaks;
      i += length;
    }
  }
}

bool ends_with_break(const unsigned char* p, std::size_t n) {
  const unsigned char c = p[n - 1];
  if (c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= 0x1C && c <= 0x1E)) return true;
  if (n >= 2 && p[n - 2] == 0xC2 && c == 0x85) return true;
  return n >= 3 && p[n - 3] == 0xE2 && p[n - 2] == 0x80 && (c == 0xA8 || c == 0xA9);
}

// Counts the line breaks that start in [i, stop), moving `i` past the last break it consumed
// (which may end a few bytes past `stop`). With SSE2, blocks of 64 bytes that hold no other
// break candidate than LF (no CR, VT, FF, U+001C..U+001E and nothing outside ASCII) have their
// LFs counted in byte-wide counters.
void count_breaks_until(const unsigned char* p, std::size_t& i, std::size_t stop, std::size_t n, std::size_t& breaks) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i newline = _mm_set1_epi8('\n');
  const auto between = [&](__m128i v, char lo, char hi) {  // 0xFF in the bytes within [lo, hi]
    const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(lo));
    return _mm_cmpeq_epi8(_mm_subs_epu8(shifted, _mm_set1_epi8(static_cast<char>(hi - lo))), zero);
  };
  __m128i counts = zero;  // LFs per byte lane; flushed before a lane can pass 255
  int rounds = 0;
  const auto flush = [&] {
    const __m128i sums = _mm_sad_epu8(counts, zero);
    breaks += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
    counts = zero;
    rounds = 0;
  };
  while (i + 64 <= stop) {
    __m128i v[4];
    __m128i flags = zero;
    for (int k = 0; k < 4; ++k) {
      v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
      flags =
          _mm_or_si128(flags, _mm_or_si128(v[k], _mm_or_si128(between(v[k], 0x0B, 0x0D), between(v[k], 0x1C, 0x1E))));
    }
    if (_mm_movemask_epi8(flags) != 0) {
      count_breaks(p, i, i + 64, n, breaks);
      continue;
    }
    for (int k = 0; k < 4; ++k) counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v[k], newline));
    i += 64;
    if (++rounds == 63) flush();
  }
  flush();
#endif
  count_breaks(p, i, stop, n, breaks);
}

}  // namespace

std::string translate_newlines(std::string text) {
  if (std::memchr(text.data(), '\r', text.size()) == nullptr) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::size_t> count_lines_if_utf8(std::string_view text) {
  // Check and count piece by piece, so each piece is still in the cache when it is counted; a
  // piece ends before a lead byte, so no character is split between two checks.
  constexpr std::size_t PIECE = 64 * 1024;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t breaks = 0;
  std::size_t checked = 0;
  std::size_t i = 0;
  while (checked < n) {
    std::size_t end = std::min(n, checked + PIECE);
    for (int back = 0; back < 3 && end < n && end > checked + 1 && (p[end] & 0xC0) == 0x80; ++back) --end;
    if (!is_valid_utf8(text.substr(checked, end - checked))) return std::nullopt;
    checked = end;
    if (i < checked) count_breaks_until(p, i, checked, n, breaks);
  }
  if (n == 0) return 0;
  return breaks + (ends_with_break(p, n) ? 0 : 1);
}

}  // namespace quorvel::core::state

/*
 * Text helpers built on one UTF-8 decoder, decode_one, which the code-point scans share, so an
 * invalid byte is handled alike everywhere: it stops stripping, is stepped over when splitting
 * lines, and prints as \xNN in each escaper. The escapers produce Python-like repr forms of Json
 * values and texts, a one-line safe form, terminal forms and shell words. The echo functions cut
 * long texts for error messages at whole characters and append how many bytes were left out;
 * echo_repr also avoids cutting inside an escape and closes a text it cut.
 */
#include "quorvel/base/text.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quorvel/base/errors.hpp"
#include "quorvel/base/json.hpp"

namespace quorvel {
namespace {

// Returns the byte length of the code point starting at i (which must be below s.size()), or 0 for
// a stray continuation byte, a bad lead byte, a truncated or broken sequence, an overlong form, a
// value past U+10FFFF, or a surrogate. For example, C3 A9 gives (0x03 << 6) | 0x29 = U+00E9 with
// length 2, while C0 80 decodes to 0, which is below the 0x80 minimum, so it is rejected.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// The default case adds U+2000 to U+200A. The separators 0x1C to 0x1F count as space here, though
// split_lines breaks only on 0x1C to 0x1E.
bool is_space_cp(char32_t cp) noexcept {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Start of the code point that ends just before `end` (for stripping from the right).
std::size_t prev_start(std::string_view s, std::size_t end) noexcept {
  // Requires end > 0. It steps back over at most three continuation bytes, so the result need not
  // be a valid start; strip checks that the decoded character ends exactly at `end`.
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
  return i;
}

// C0, DEL and C1: what a terminal acts on rather than shows.
bool is_control(char32_t cp) noexcept { return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F); }

void append_hex_escape(std::string& out, const char* format, unsigned value) {
  char buf[12];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

// Appends `text` escaped in the given style; `quote`, when not 0, is escaped as well.
void append_escaped(std::string& out, std::string_view text, char quote, Escapes escapes) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    std::size_t len = decode_one(text, i, cp);
    if (len == 0) {  // an undecodable byte prints as an escape
      append_hex_escape(out, "\\x%02x", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    // The quote and backslash checks come before the style rules, so the result can always be read
    // back unambiguously.
    if ((quote != 0 && cp == static_cast<char32_t>(quote)) || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (escapes == Escapes::line_safe) {
      if (is_control(cp)) {
        append_hex_escape(out, "\\x%02x", static_cast<unsigned>(cp));
      } else if (cp == 0x2028 || cp == 0x2029) {
        append_hex_escape(out, "\\u%04x", static_cast<unsigned>(cp));
      } else {
        out.append(text.substr(i, len));
      }
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0xA0) || cp == 0xAD) {
      append_hex_escape(out, "\\x%02x", static_cast<unsigned>(cp));
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
}

void append_escaped_repr(std::string& out, std::string_view text, Escapes escapes) {
  // Quote choice follows the usual rule: single quotes unless the text holds ' and no ".
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // For example, it's prints as "it's", while a text holding both quote kinds uses single quotes
  // with each ' escaped.
  const char quote = (has_single && !has_double) ? '"' : '\'';
  out += quote;
  append_escaped(out, text, quote, escapes);
  out += quote;
}

// Prints a Json value as a Python literal: None, True or False, integers in decimal, floats
// through format_float, and arrays and objects with ", " between items and ": " after each key.
void append_repr(std::string& out, const Json& value, Escapes escapes) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "None";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "True" : "False";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      out += format_float(value.get<double>());
      return;
    case Json::value_t::string:
      append_escaped_repr(out, value.get_ref<const std::string&>(), escapes);
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ", ";
        first = false;
        append_repr(out, item, escapes);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ", ";
        first = false;
        append_escaped_repr(out, key, escapes);
        out += ": ";
        append_repr(out, item, escapes);
      }
      out += '}';
      return;
    }
    case Json::value_t::binary:
      out += "b''";
      return;
  }
}

}  // namespace

std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& cp) noexcept { return decode_one(text, i, cp); }

bool is_unicode_space(char32_t cp) noexcept { return is_space_cp(cp); }

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of ASCII in blocks: large files are mostly ASCII.
#if defined(__SSE2__)
    while (i + 16 <= text.size() &&
           _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i))) == 0) {
      i += 16;
    }
#endif
    while (i + 8 <= text.size()) {
      std::uint64_t word;
      // memcpy reads eight bytes without an alignment requirement; the mask tests the top bit of
      // each byte.
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i >= text.size()) break;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t len = decode_one(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

void require_utf8(std::string_view text, std::string_view what) {
  if (!is_valid_utf8(text)) {
    throw TextDecodingError("'utf-8' codec can't decode " + std::string(what) + ": invalid UTF-8");
  }
}

// Returns the length of the longest prefix that does not end inside a multi-byte sequence. For
// example, with the bytes 61 C3, the lead C3 wants 2 bytes but only 1 remains, so the result is 1;
// with C3 A9, it is the whole 2.
std::size_t whole_characters(std::string_view text) noexcept {
  std::size_t start = text.size();
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0U) == 0x80U) {
    --start;
  }
  // A text of nothing but continuation bytes has no lead to judge, so it is kept whole.
  if (start == 0) return text.size();
  const auto lead = static_cast<unsigned char>(text[start - 1]);
  const std::size_t length = lead >= 0xF0U ? 4 : lead >= 0xE0U ? 3 : lead >= 0xC0U ? 2 : 1;
  return length > text.size() - start + 1 ? start - 1 : text.size();
}

namespace {

// How many bytes of `text` an error text shows.
std::size_t echo_cut(std::string_view text) {
  return text.size() > ECHO_LIMIT ? whole_characters(text.substr(0, ECHO_LIMIT)) : text.size();
}

std::string with_left_out(std::string shown, std::size_t left_out) {
  if (left_out > 0) shown += " ... [" + std::to_string(left_out) + " more bytes left out]";
  return shown;
}

}  // namespace

// `unseen` adds bytes the caller already dropped before passing the text in, so the count covers
// both.
std::string echo(std::string_view text, std::size_t unseen) {
  const std::size_t cut = echo_cut(text);
  return with_left_out(std::string(text.substr(0, cut)), text.size() - cut + unseen);
}

std::string echo_quoted(std::string_view text) {
  const std::size_t cut = echo_cut(text);
  // The quotes wrap only the shown part, and the count excludes them.
  return with_left_out("'" + std::string(text.substr(0, cut)) + "'", text.size() - cut);
}

std::string echo_repr(const Json& value) {
  const std::string printed = py_repr(value);
  std::size_t cut = echo_cut(printed);
  if (cut == printed.size()) return printed;
  // Which text, if any, the cut ends inside: the printed form quotes every text and escapes its
  // quote and backslashes, so a walk from the start tells.
  char open = 0;
  // The cut moves back to the backslash when an escape would straddle it. For example, a cut
  // between the backslash and the x of \x01 shows none of that escape.
  for (std::size_t i = 0; i < cut;) {
    const char c = printed[i];
    if (open != 0 && c == '\\') {
      // append_escaped's forms: \xNN, \uNNNN, or a backslash and one character. A backslash in
      // a text is never the last byte of the printed form: the closing quote follows.
      const char kind = printed[i + 1];
      const std::size_t length = kind == 'x' ? 4 : kind == 'u' ? 6 : 2;
      if (i + length > cut) {
        cut = i;
        break;
      }
      i += length;
      continue;
    }
    if (open == 0 && (c == '\'' || c == '"')) {
      open = c;
    } else if (c == open) {
      open = 0;
    }
    ++i;
  }
  std::string shown = printed.substr(0, cut);
  std::size_t left_out = printed.size() - cut;
  // A text cut open gets its quote so the shown form stays balanced.
  if (open != 0) {
    shown += open;
    --left_out;  // that text's own closing quote, shown
  }
  return with_left_out(std::move(shown), left_out);
}

std::string strip(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    std::size_t len = decode_one(text, begin, cp);
    if (len == 0 || !is_space_cp(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = prev_start(text, end);
    char32_t cp;
    std::size_t len = decode_one(text, start, cp);
    // The check start + len != end stops at a stray continuation byte, which prev_start would
    // otherwise treat as part of a character.
    if (len == 0 || start + len != end || !is_space_cp(cp)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

bool is_blank(std::string_view text) { return strip(text).empty(); }

// Line breaks are dropped, and a break at the end of the text adds no empty last line. For
// example, "a\r\n\nb\n" gives "a", "" and "b", "\n" gives one empty line, and "" gives none.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t brk = 0;  // length of the line break at i, 0 when none
    if (c == '\n' || c == '\v' || c == '\f' || (c >= 0x1C && c <= 0x1E)) {
      brk = 1;
    } else if (c == '\r') {
      brk = (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    } else if (c >= 0x80) {
      char32_t cp;
      std::size_t len = decode_one(text, i, cp);
      if (len != 0 && (cp == 0x85 || cp == 0x2028 || cp == 0x2029)) {
        brk = len;
      } else {
        // An undecodable byte is stepped over one at a time and stays in its line.
        i += len == 0 ? 1 : len;
        continue;
      }
    }
    if (brk != 0) {
      lines.emplace_back(text.substr(start, i - start));
      i += brk;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// Only A to Z change; bytes of multi-byte characters are 0x80 or above, so they are left
// untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) noexcept { return text.starts_with(prefix); }
bool ends_with(std::string_view text, std::string_view suffix) noexcept { return text.ends_with(suffix); }

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string py_repr(const Json& value, Escapes escapes) {
  std::string out;
  append_repr(out, value, escapes);
  return out;
}

std::string py_repr(std::string_view text) {
  std::string out;
  append_escaped_repr(out, text, Escapes::repr);
  return out;
}

std::string py_repr(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    append_escaped_repr(out, items[i], Escapes::repr);
  }
  return out + "]";
}

// With no quote, only backslashes and the line-safe set are escaped. For example, a\b followed by
// a newline becomes a\\b\x0a.
std::string escape_line_safe(std::string_view text) {
  std::string out;
  append_escaped(out, text, 0, Escapes::line_safe);
  return out;
}

namespace {

// escape_terminal's rule; `keep_line_ends` lets a line end through, which a text of several lines
// needs and a record of one line must not have.
std::string escape_for_terminal(std::string_view text, bool keep_line_ends) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    const std::size_t len = decode_one(text, i, cp);
    if (len == 0) {
      append_hex_escape(out, "\\x%02x", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    // Tab always passes through. \r is escaped even when line ends are kept, so it cannot move the
    // cursor back over a line.
    if (is_control(cp) && !(cp == '\n' && keep_line_ends) && cp != '\t') {
      append_hex_escape(out, "\\x%02x", static_cast<unsigned>(cp));
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace

std::string escape_terminal(std::string_view text) { return escape_for_terminal(text, true); }

std::string escape_terminal_line(std::string_view text) { return escape_for_terminal(text, false); }

// Returns nullopt when nothing needs escaping, so shell_word can fall back to plainer quoting.
// Otherwise, for example, "a\tb" gives $'a\x09b'.
std::optional<std::string> ansi_c_quoted(std::string_view text) {
  std::string out = "$'";
  bool needed = false;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    const std::size_t len = decode_one(text, i, cp);
    if (len == 0 || is_control(cp)) {
      // The bytes themselves, so that the shell rebuilds the very name: U+009B is \xc2\x9b.
      const std::size_t bytes = len == 0 ? 1 : len;
      for (std::size_t k = 0; k < bytes; ++k) {
        append_hex_escape(out, "\\x%02x", static_cast<unsigned char>(text[i + k]));
      }
      needed = true;
      i += bytes;
      continue;
    }
    if (cp == '\'' || cp == '\\') out += '\\';
    out.append(text.substr(i, len));
    i += len;
  }
  if (!needed) return std::nullopt;
  return out + "'";
}

// Uses three forms, the first that applies: $'...' when a control or undecodable byte is present,
// the bare text when every byte is plain, or single quotes with each ' written as '\''. For
// example, it's gives 'it'\''s', and an empty text gives ''.
std::string shell_word(std::string_view text) {
  if (std::optional<std::string> quoted = ansi_c_quoted(text)) return std::move(*quoted);
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '/' || c == '-';
  };
  if (!text.empty() && std::all_of(text.begin(), text.end(), plain)) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string py_str(const Json& value) {
  // A string is returned raw, without quotes.
  if (value.is_string()) return value.get<std::string>();
  return py_repr(value);
}

std::string format_fixed1(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return buf;
}

// std::to_chars without a precision writes the shortest digits that read back to the same double.
// For example, 1.0 gives "1", to which ".0" is appended, 1e16 gives "1e+16", and 1e-5 gives
// "1e-05".
std::string format_float(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  // Fixed notation between 1e-4 and 1e16, exponent form outside, like the usual float repr.
  const double mag = std::fabs(value);
  if (mag != 0.0 && (mag < 1e-4 || mag >= 1e16)) {
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string s(buf, res.ptr);
    // to_chars writes e+20 / e-05; the usual repr writes e+20 / e-05 too.
    return s;
  }
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  // A whole number, 0 and -0 included, gets ".0" so it still reads as a float.
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::optional<std::string> context_text(const Json& context, std::string_view key) {
  const auto it = context.find(key);
  // A missing key and a null value both give nullopt; any other non-string value raises TypeError.
  if (it == context.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw TypeError("The context value '" + std::string(key) + "' must be text");
  return it->get<std::string>();
}

}  // namespace quorvel

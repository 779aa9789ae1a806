// Text helpers shared by every module: strict UTF-8, white-space strip, line splitting,
// and the printed forms of values that messages show
// (['a', 'b'], True, None, {'k': 'v'}, sizes like 10.0 MB).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/base/json_fwd.hpp"

namespace quorvel {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text) noexcept;

// Decodes the code point that starts at byte `i` of `text` into `cp`; returns its length in bytes,
// or 0 when the bytes there are not well-formed UTF-8.
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& cp) noexcept;

// Unicode white space: the ASCII separators, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
bool is_unicode_space(char32_t cp) noexcept;

// Raises TextDecodingError naming `what` when `text` is not valid UTF-8.
void require_utf8(std::string_view text, std::string_view what);

// Removes leading and trailing white space (ASCII and Unicode white space, as a text strip does).
std::string strip(std::string_view text);
bool is_blank(std::string_view text);

// Splits at line boundaries (\n, \r\n, \r and the other Unicode line breaks); no trailing empty line.
std::vector<std::string> split_lines(std::string_view text);

// Lower-cases (upper-cases) ASCII letters only: enough where only ASCII letters can make the
// words compared with.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

bool starts_with(std::string_view text, std::string_view prefix) noexcept;
bool ends_with(std::string_view text, std::string_view suffix) noexcept;
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// The printed forms that messages quote: 'text' with escapes, True/False/None,
// [..] and {..} with ", " and ": " separators; integers plain, floats shortest round-trip.
// How texts inside a printed form are escaped: `repr` writes \n, \r, \t and \xNN for other
// unprintables; `line_safe` leaves nothing that could end or forge a line: `\` as `\\`, C0, DEL and
// U+0080-U+009F as \xNN, U+2028/U+2029 as \uNNNN. Both write a byte that is not UTF-8 as \xNN.
enum class Escapes { repr, line_safe };

std::string py_repr(const Json& value, Escapes escapes = Escapes::repr);

// The text under `key` of the JSON object `context`: nullopt when the key is missing or null.
// Raises TypeError "The context value '<key>' must be text" for a value of another kind.
std::optional<std::string> context_text(const Json& context, std::string_view key);
std::string py_repr(std::string_view text);
std::string py_repr(const std::vector<std::string>& items);
// A bare text with the line_safe escapes.
std::string escape_line_safe(std::string_view text);
// `text` as a line for people may show it on a terminal: the control characters a terminal acts
// on (C0 but line end and tab, DEL, U+0080-U+009F) and bytes that are not UTF-8 as \xNN, so that
// a name from a cloned repository cannot retitle, recolour or rewrite the screen; everything else,
// "\" included, as it is.
std::string escape_terminal(std::string_view text);
// escape_terminal for a text that must stay one line (a log record): a line end is escaped as
// \x0a too, so that a value cannot print a line that passes for a record of its own.
std::string escape_terminal_line(std::string_view text);
// How a value is written into a command the tool prints for the user to run. A value with a
// control character (C0, DEL, U+0080-U+009F) or a byte that is not UTF-8 cannot be shown raw, and
// shown escaped inside plain quotes it names another file: it is written in the shell's $'...'
// form, each such byte as \xNN and "'" and "\" with a backslash, which shows no raw control
// character and runs as written in bash and zsh. nullopt for every other value.
std::optional<std::string> ansi_c_quoted(std::string_view text);
// `text` as one shell word: its ansi_c_quoted form when it has one; unchanged when it is made
// only of ASCII letters, digits and "._/-" (and not empty); else in single quotes with each '
// written as '\''.
std::string shell_word(std::string_view text);
// Like py_repr, except that a text prints bare.
std::string py_str(const Json& value);

// Error texts quote outside values (a program's or daemon's answer, a path from the command line)
// up to this many bytes: one bad value must not make a message of megabytes.
inline constexpr std::size_t ECHO_LIMIT = 1000;

// The length of the longest start of `text` that does not end inside a UTF-8 character: a text
// cut at any byte loses at most its last, partial character.
std::size_t whole_characters(std::string_view text) noexcept;

// `text` as an error text quotes it: whole up to ECHO_LIMIT bytes; longer, its first ECHO_LIMIT
// bytes (never splitting a character) and " ... [<n> more bytes left out]". `unseen` counts bytes
// of the value that were never kept, and adds to <n>.
std::string echo(std::string_view text, std::size_t unseen = 0);

// `text` in single quotes, cut as echo cuts it before it is quoted, so the quotes stay balanced:
// 'abc' ... [<n> more bytes left out].
std::string echo_quoted(std::string_view text);

// py_repr(value) cut as echo cuts it. A text that the cut ends inside gets its closing quote (an
// escape that the cut would split is left out whole), so the quotes stay balanced.
std::string echo_repr(const Json& value);

// A float with one digit after the decimal point (nearest tenth): 10.0, 0.5.
std::string format_fixed1(double value);
// A float as the shortest text that reads back the same, always with a fraction or exponent (1.0, 0.1, 1e+20).
std::string format_float(double value);

}  // namespace quorvel

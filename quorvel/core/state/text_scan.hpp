// Whole-file text scans of the analysis state manager, kept apart because they run over files
// of any size: newline translation as a universal-newline read does it, and line counting as a
// line splitter counts, fused with the UTF-8 check.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::core::state {

// `text` with CR LF and each lone CR turned into LF.
std::string translate_newlines(std::string text);

// The number of lines as a line splitter counts them: LF, CR, CR LF, VT, FF, U+001C..U+001E,
// U+0085, U+2028 and U+2029 end a line; a final line end starts no further line; an empty text
// has none. No value when `text` is not valid UTF-8.
std::optional<std::size_t> count_lines_if_utf8(std::string_view text);

}  // namespace quorvel::core::state

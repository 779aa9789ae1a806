// How the check command writes a value into a KEY=value line and into the lines after its tree:
// texts bare, True/False/None, integers as digits, lists as ['a', 'b'] and maps as
// {'k': 'v'} with texts quoted inside them. Quoted texts, and in KEY=value lines every text,
// are escaped so that no value can start a further line or hide what it says: "\" is written
// "\\", control characters (C0, DEL, U+0080-U+009F) and bytes that are not UTF-8 "\xNN", and the
// line and paragraph separators "\u2028" and "\u2029".
#pragma once

#include <string>

#include "quorvel/base/json_fwd.hpp"

namespace quorvel::setup::preflight {

// The form of the lines after the tree: a bare text is written as it is.
std::string textual_form(const Json& value);

// One line per member of `result` in order, "KEY=" and the textual form, except
// AVAILABLE_DOCS, TASKS_CONTENT and HAS_GIT; each line ends with "\n".
std::string key_value_lines(const Json& result);

}  // namespace quorvel::setup::preflight

// The JSON value type with its full definition, plus the helpers every module uses
// to parse and print it the same way.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "quorvel/base/json_fwd.hpp"

namespace quorvel {

// Deepest nesting of arrays and objects that parse_json_strict accepts: far beyond any file the
// system writes, and shallow enough that every recursive walk over a parsed value (printing,
// saving, comparing) stays well inside the stack.
inline constexpr int MAX_JSON_DEPTH = 512;

// Texts from this many bytes on go to the fast parser first; below it the JSON library parses
// them about as fast as loading the fast parser costs (bench/json_bench.cpp).
inline constexpr std::size_t FAST_PARSE_FROM = 16 * 1024;

// Parses `text` strictly into ordered values: a repeated key keeps its first place and takes its
// last value; an integer beyond 64 bits becomes a double. Raises JsonSyntaxError, its text
// prefixed with `what` (a path, say) and ": " when given, for a text that is not JSON (invalid
// UTF-8 inside a string included), a number beyond the range of a double ("1e400"), and nesting
// deeper than MAX_JSON_DEPTH. Safe to call from several threads at once.
Json parse_json_strict(std::string_view text, std::string_view what = "");

// Loads the fast parser now, so that from here on texts of every size go to it first: a client
// that parses many mid-sized replies gains more than loading it costs. Cheap to call again.
void load_fast_parser();

// The file form of a value: indent 2, non-ASCII escaped as \uXXXX, invalid UTF-8 replaced.
std::string dump_json(const Json& value, int indent = 2);

// A text's JSON string literal, with the quotes; non-ASCII escaped.
std::string json_quote(std::string_view text);

// The truth test: null, false, 0, 0.0, "", [] and {} are not set; everything else is.
bool truthy(const Json& value);

}  // namespace quorvel

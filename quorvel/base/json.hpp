// The JSON value type with its full definition, plus the helpers every module uses
// to parse and print it the same way.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "quorvel/base/json_fwd.hpp"

namespace quorvel {

// Parses `text` strictly; raises JsonSyntaxError naming `what` (a path, say) on failure.
Json parse_json_strict(std::string_view text, std::string_view what = "");

// The file form of a value: indent 2, non-ASCII escaped as \uXXXX, invalid UTF-8 replaced.
std::string dump_json(const Json& value, int indent = 2);

// A text's JSON string literal, with the quotes; non-ASCII escaped.
std::string json_quote(std::string_view text);

// The truth test: null, false, 0, 0.0, "", [] and {} are not set; everything else is.
bool truthy(const Json& value);

}  // namespace quorvel

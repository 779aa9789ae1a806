// The daemon wire protocol: one frame each way per connection, a 4-byte big-endian length and
// then that many bytes of UTF-8 JSON. The request body is written on one line with ", " and
// ": " as separators and every character beyond ASCII as a \uXXXX escape, so it is pure ASCII:
//   {"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "index_status", "arguments": {}}}
// The reply body is any JSON value, decoded strictly as UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "quorvel/base/json.hpp"

namespace quorvel::core::linkwire {

// One-line JSON with ", " and ": " separators, members in insertion order, non-ASCII escaped.
// Raises nlohmann's type_error (316) for a text that is not valid UTF-8.
std::string write_one_line_json(const Json& value);

// The 4 header bytes for a body of `length` bytes.
std::array<char, 4> encode_header(std::uint32_t length);
std::uint32_t decode_header(const char* bytes);

// Strictly decodes and parses a reply body: TextDecodingError for bytes that are not UTF-8,
// JsonSyntaxError for text that is not JSON (an empty body included).
Json parse_reply_body(std::string_view body);

}  // namespace quorvel::core::linkwire

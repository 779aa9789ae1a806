/*
 * Builds and reads the pieces of one daemon frame. write_one_line_json walks objects and arrays
 * itself to put ", " and ": " between items, and hands keys and scalars to the library's dump with
 * ASCII escaping and strict UTF-8 checking. encode_header and decode_header turn a 32-bit length
 * into four big-endian bytes and back, so 300 becomes 00 00 01 2C. parse_reply_body checks the
 * bytes before parsing them.
 */
#include "quorvel/core/linkwire/wire.hpp"

#include "quorvel/base/text.hpp"

namespace quorvel::core::linkwire {
namespace {

void write_value(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        // Wrapping the key in a Json value gives it the same quoting, ASCII escaping and strict
        // UTF-8 check as a text value.
        out += Json(key).dump(-1, ' ', true, Json::error_handler_t::strict);
        out += ": ";
        write_value(member, out);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ", ";
        first = false;
        write_value(element, out);
      }
      out += ']';
      return;
    }
    default:
      // Scalars print the same in both forms; the library escapes texts.
      out += value.dump(-1, ' ', true, Json::error_handler_t::strict);
      return;
  }
}

}  // namespace

std::string write_one_line_json(const Json& value) {
  std::string out;
  write_value(value, out);
  return out;
}

std::array<char, 4> encode_header(std::uint32_t length) {
  return {static_cast<char>((length >> 24) & 0xFF), static_cast<char>((length >> 16) & 0xFF),
          static_cast<char>((length >> 8) & 0xFF), static_cast<char>(length & 0xFF)};
}

std::uint32_t decode_header(const char* bytes) {
  // Casting through unsigned char first stops a byte of 0x80 or more from sign-extending where
  // char is signed.
  const auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

Json parse_reply_body(std::string_view body) {
  // Checking UTF-8 first makes bad bytes raise TextDecodingError instead of a JSON syntax error.
  require_utf8(body, "reply body");
  return parse_json_strict(body, "reply body");
}

}  // namespace quorvel::core::linkwire

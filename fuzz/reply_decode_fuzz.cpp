// Fuzz target: the daemon client's reply decoding on any body bytes, and the strict parse
// against the JSON library it replaced.
//  - parse_reply_body either gives a value or raises the decoding errors (not UTF-8, not JSON);
//    the value and the tool text inside it (result.content[0].text) then go through the same
//    steps as a reply does: the tool text is parsed, values print into messages and requests.
//  - parse_json_strict builds exactly what the library's ordered parse builds (same printed
//    form and the same kind for every value) and fails with exactly its error text, except where
//    it refuses nesting deeper than MAX_JSON_DEPTH.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/linkwire/wire.hpp"

namespace {
using quorvel::Json;

[[noreturn]] void finding(const char* what) {
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

void use(const Json& value) {
  (void)quorvel::py_repr(value);
  (void)quorvel::py_str(value);
  (void)quorvel::dump_json(value);
  // A decoded value is valid UTF-8 all through, so it always has a request form.
  (void)quorvel::core::linkwire::write_one_line_json(value);
}

void decode_reply(std::string_view body) {
  Json reply;
  try {
    reply = quorvel::core::linkwire::parse_reply_body(body);
  } catch (const quorvel::JsonSyntaxError&) {
    return;
  } catch (const quorvel::TextDecodingError&) {
    return;
  }
  use(reply);
  if (!reply.is_object()) return;
  const auto result = reply.find("result");
  if (result == reply.end() || !result->is_object()) return;
  const auto content = result->find("content");
  if (content == result->end() || !content->is_array() || content->empty() || !content->front().is_object()) return;
  const auto text = content->front().find("text");
  if (text == content->front().end() || !text->is_string()) return;
  try {
    use(quorvel::parse_json_strict(text->get_ref<const std::string&>(), "tool result text"));
  } catch (const quorvel::JsonSyntaxError&) {
  }
}

void kinds(const Json& value, std::string& out) {
  out += static_cast<char>('0' + static_cast<int>(value.type()));
  if (value.is_structured()) {
    for (const auto& child : value) kinds(child, out);
  }
}

std::string form(const Json& value) {
  std::string out = value.dump(-1, ' ', false, Json::error_handler_t::strict) + " ";
  kinds(value, out);
  return out;
}

// The library takes a NUL byte for the end of its input, so it is asked about the text before the
// first one; the strict parse must refuse every text that holds a NUL byte, in the library's words
// when the library already fails before it, or by naming the NUL byte.
void compare_with_library(std::string_view text, quorvel::ParseRoute route) {
  const std::size_t nul = text.find('\0');
  const std::string_view before = text.substr(0, nul);
  bool library_ok = false;
  std::string library_error;
  Json library;
  try {
    library = Json::parse(before.begin(), before.end());
    library_ok = true;
  } catch (const nlohmann::json::parse_error& e) {
    library_error = quorvel::echo(quorvel::user_message(e));
  } catch (const nlohmann::json::out_of_range& e) {
    library_error = quorvel::echo(quorvel::user_message(e));
  }
  const bool holds_nul = nul != std::string_view::npos;
  try {
    const Json strict = quorvel::parse_json_strict(text, "", route);
    if (holds_nul) finding("accepted a text with a NUL byte");
    if (!library_ok) finding("accepted a text that the library refuses");
    if (form(strict) != form(library)) finding("built another value than the library");
  } catch (const quorvel::JsonSyntaxError& e) {
    const std::string message = e.what();
    if (message.find("JSON nested deeper than") == 0) return;
    const bool names_nul = message.find("unexpected NUL byte") != std::string::npos;
    if (holds_nul && names_nul) return;
    if (library_ok) finding("refused a text that the library accepts");
    if (message != library_error) finding("another error text than the library's");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  decode_reply(body);
  // Each road on its own, and the choice by size on the text padded past the threshold.
  compare_with_library(body, quorvel::ParseRoute::library_only);
  compare_with_library(body, quorvel::ParseRoute::fast_first);
  std::string padded(body);
  padded.append(quorvel::FAST_PARSE_FROM, ' ');
  compare_with_library(padded, quorvel::ParseRoute::by_size);
  return 0;
}

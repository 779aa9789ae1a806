#include "quorvel/setup/preflight/text_form.hpp"

#include <cstdio>
#include <string_view>

#include "quorvel/base/json.hpp"
#include "quorvel/base/text.hpp"

namespace quorvel::setup::preflight {
namespace {

// Appends `text` with the escapes above; `quote`, when not 0, is escaped as well.
void append_escaped(std::string& out, std::string_view text, char quote) {
  char buf[8];
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    const std::size_t len = decode_utf8(text, i, cp);
    if (len == 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[i]));
      out += buf;
      ++i;
      continue;
    }
    if (cp == '\\' || (quote != 0 && cp == static_cast<char32_t>(quote))) {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
      out += buf;
    } else if (cp == 0x2028 || cp == 0x2029) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
}

void append_text(std::string& out, const Json& value, bool quoted);

// Inside lists and maps a text is quoted: single quotes, or double quotes when the text holds
// a single quote and no double one.
void append_quoted(std::string& out, const std::string& text) {
  const bool has_single = text.find('\'') != std::string::npos;
  const bool has_double = text.find('"') != std::string::npos;
  const char quote = has_single && !has_double ? '"' : '\'';
  out += quote;
  append_escaped(out, text, quote);
  out += quote;
}

void append_text(std::string& out, const Json& value, bool quoted) {
  switch (value.type()) {
    case Json::value_t::string:
      if (quoted) {
        append_quoted(out, value.get_ref<const std::string&>());
      } else {
        append_escaped(out, value.get_ref<const std::string&>(), 0);
      }
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value) {
        if (!first) out += ", ";
        first = false;
        append_text(out, item, true);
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
        append_quoted(out, key);
        out += ": ";
        append_text(out, item, true);
      }
      out += '}';
      return;
    }
    default:
      out += py_repr(value);  // True, False, None and numbers
      return;
  }
}

}  // namespace

std::string textual_form(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  std::string out;
  append_text(out, value, false);
  return out;
}

std::string key_value_lines(const Json& result) {
  std::string out;
  for (const auto& [key, value] : result.items()) {
    if (key == "AVAILABLE_DOCS" || key == "TASKS_CONTENT" || key == "HAS_GIT") continue;
    out += key;
    out += '=';
    append_text(out, value, false);
    out += '\n';
  }
  return out;
}

}  // namespace quorvel::setup::preflight

#include "quorvel/setup/preflight/text_form.hpp"

#include <string_view>

#include "quorvel/base/json.hpp"
#include "quorvel/base/text.hpp"

namespace quorvel::setup::preflight {
namespace {

// A bare text escaped so it stays on its line; any other value in its printed form, with the
// texts inside lists and maps quoted and escaped the same way.
void append_line_safe(std::string& out, const Json& value) {
  out += value.is_string() ? escape_line_safe(value.get_ref<const std::string&>()) : py_repr(value, Escapes::line_safe);
}

}  // namespace

std::string textual_form(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return py_repr(value, Escapes::line_safe);
}

std::string key_value_lines(const Json& result) {
  std::string out;
  for (const auto& [key, value] : result.items()) {
    if (key == "AVAILABLE_DOCS" || key == "TASKS_CONTENT" || key == "HAS_GIT") continue;
    out += key;
    out += '=';
    append_line_safe(out, value);
    out += '\n';
  }
  return out;
}

}  // namespace quorvel::setup::preflight

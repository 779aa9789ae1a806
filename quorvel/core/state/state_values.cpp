/*
 * Reads the access mode from a state map and checks the shapes of JSON values read from state
 * files. Each failed check throws a typed error whose message names the value's JSON type.
 */
#include "quorvel/core/state/state_values.hpp"

#include "quorvel/base/errors.hpp"
#include "quorvel/base/log.hpp"
#include "quorvel/base/text.hpp"

namespace quorvel::core::state::values {

std::string mode_from_state_map(const Json& data, std::string_view fallback) {
  const auto it = data.find("sondex_mode");
  if (it == data.end() || it->is_null()) return std::string(fallback);
  if (it->is_string()) {
    const auto& mode = it->get_ref<const std::string&>();
    // A string outside the three modes, and any value that is not a string (a number, for
    // instance), both reach the logged fallback below.
    if (mode == "mcp" || mode == "cli" || mode == "none") return mode;
  }
  log::get_logger("quorvel.core.state")
      .warning("Invalid sondex_mode '" + py_str(*it) + "' in state, falling back to '" + std::string(fallback) + "'");
  return std::string(fallback);
}

std::string type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "NoneType";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "int";
    case Json::value_t::number_float:
      return "float";
    case Json::value_t::string:
      return "str";
    case Json::value_t::array:
      return "list";
    case Json::value_t::object:
      return "dict";
    default:
      return "value";
  }
}

const Json& require_object(const Json& value, std::string_view what) {
  if (!value.is_object()) {
    // E.g. an array gives "<what> is not a JSON object (found 'list')".
    throw MissingAttributeError(std::string(what) + " is not a JSON object (found '" + type_name(value) + "')");
  }
  return value;
}

Json& require_object(Json& value, std::string_view what) {
  // The non-const overload reuses the const check and returns the same value, so callers can
  // change it in place.
  require_object(static_cast<const Json&>(value), what);
  return value;
}

const Json& require_list(const Json& value, std::string_view what) {
  if (!value.is_array()) {
    throw TypeError(std::string(what) + " is not a JSON list (found '" + type_name(value) + "')");
  }
  return value;
}

Json& require_list(Json& value, std::string_view what) {
  require_list(static_cast<const Json&>(value), what);
  return value;
}

bool contains(const Json& list, const Json& item) {
  for (const auto& element : list) {
    if (element == item) return true;
  }
  return false;
}

void remove_first(Json& list, const Json& item) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == item) {
      // Returning right after the erase means only the first equal element goes, and the
      // invalidated iterator is never advanced.
      list.erase(it);
      return;
    }
  }
}

}  // namespace quorvel::core::state::values

// Small readers shared by the state records' from_dict: find a key, move its value into a
// field, and refuse a value that should be a JSON object. Internal to the state library.
#pragma once

#include <string>
#include <string_view>

#include "quorvel/base/json.hpp"

namespace quorvel::core::state {

// The value under `key` in the object `data`, or nullptr.
inline Json* find_field(Json& data, std::string_view key) {
  auto it = data.find(key);
  return it == data.end() ? nullptr : &*it;
}

// Moves the value under `key` into `field` when the key is present (null included).
inline void take_field(Json& data, std::string_view key, Json& field) {
  if (Json* value = find_field(data, key)) field = std::move(*value);
}

// The name of a value's kind as messages show it (NoneType, list, str, int, ...).
std::string kind_name(const Json& value);

// Raises MissingAttributeError "expected a JSON object for <where>, got <kind>" unless `data`
// is an object.
void require_object(const Json& data, std::string_view where);

}  // namespace quorvel::core::state

// Small readers shared by the feature, analysis and wiki records and managers: the recorded access mode
// with its logged fallback, and typed access to JSON values that a hand-edited state file may
// hold in an unexpected shape. Internal to the state library.
#pragma once

#include <string>
#include <string_view>

#include "quorvel/base/json.hpp"

namespace quorvel::core::state::values {

// The recorded access mode under "sondex_mode" of `data`: the value itself when it is "mcp", "cli"
// or "none"; `fallback` silently when the key is missing or null; otherwise `fallback` after the
// warning "Invalid sondex_mode '<value>' in state, falling back to '<fallback>'".
std::string mode_from_state_map(const Json& data, std::string_view fallback);

// The value under `key` in the object `data`, or nullptr.
inline Json* find_field(Json& data, std::string_view key) {
  auto it = data.find(key);
  return it == data.end() ? nullptr : &*it;
}

// Moves the value under `key` into `field` when the key is present (null included).
inline void take_field(Json& data, std::string_view key, Json& field) {
  if (Json* value = find_field(data, key)) field = std::move(*value);
}

// One row of a record's field table: its key in the file, its member, and whether a null value
// is left out of the file. A record lists each field once, in its table; to_dict and from_dict
// walk the table.
template <typename Record>
struct Field {
  std::string_view key;
  Json Record::*member;
  bool omit_null = false;
};

// Adds the fields of `record` to the map `out`, in table order.
template <typename Record, std::size_t N>
void put_fields(Json& out, const Record& record, const Field<Record> (&fields)[N]) {
  for (const Field<Record>& f : fields) {
    const Json& value = record.*f.member;
    if (!(f.omit_null && value.is_null())) out[std::string(f.key)] = value;
  }
}

// Each field whose key `data` holds (null included) takes that value; the others keep the
// record's default.
template <typename Record, std::size_t N>
void take_fields(const Json& data, Record& record, const Field<Record> (&fields)[N]) {
  for (const Field<Record>& f : fields) {
    if (const auto it = data.find(f.key); it != data.end()) record.*f.member = *it;
  }
}

// `value` itself when it is a JSON object; MissingAttributeError naming `what` otherwise.
const Json& require_object(const Json& value, std::string_view what);
Json& require_object(Json& value, std::string_view what);

// `value` itself when it is a JSON array; TypeError naming `what` otherwise.
const Json& require_list(const Json& value, std::string_view what);
Json& require_list(Json& value, std::string_view what);

// Whether the array `list` holds an element equal to `item`.
bool contains(const Json& list, const Json& item);

// Removes the first element equal to `item` from the array `list`, if there is one.
void remove_first(Json& list, const Json& item);

// The JSON type name that messages show ("list", "str", "NoneType", ...).
std::string type_name(const Json& value);

}  // namespace quorvel::core::state::values

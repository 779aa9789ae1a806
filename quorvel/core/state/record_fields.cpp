/*
 * Names the kind of a JSON value for error messages, and refuses a value that is not a JSON object
 * with a message shaped like a failed attribute lookup.
 */
#include "quorvel/core/state/record_fields.hpp"

#include "quorvel/base/errors.hpp"

namespace quorvel::core::state {

std::string kind_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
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
    case Json::value_t::binary:
      return "bytes";
  }
  return "value";
}

void require_object(const Json& data, std::string_view where) {
  if (!data.is_object()) {
    // The kind name appears twice, in the attribute-style lead and after "got"; e.g. an array
    // gives "'list' object has no attribute 'get': expected a JSON object for <where>, got list".
    throw MissingAttributeError("'" + kind_name(data) + "' object has no attribute 'get': expected a JSON object for " +
                                std::string(where) + ", got " + kind_name(data));
  }
}

}  // namespace quorvel::core::state

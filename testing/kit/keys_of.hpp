// The keys of a JSON map in their stored order, for tests that hold a map's layout to a list.
#pragma once

#include <string>
#include <vector>

#include "quorvel/base/json.hpp"

namespace quorvel::testing {

// Empty for a value that is not a map.
inline std::vector<std::string> keys_of(const Json& map) {
  std::vector<std::string> keys;
  if (!map.is_object()) return keys;
  for (const auto& [key, value] : map.items()) keys.push_back(key);
  return keys;
}

}  // namespace quorvel::testing

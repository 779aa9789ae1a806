// The JSON value type of the whole system, forward-declared for headers.
// Objects keep their keys in insertion order, as every file and context map must.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace quorvel {
using Json = nlohmann::ordered_json;
}

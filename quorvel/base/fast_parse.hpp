// The entry of the fast parser behind parse_json_strict's large texts (json.hpp). The parser is a
// library of its own (quorvel/base/fast_parse), so that only a process that parses a large text
// maps it and simdjson: the base loads it, from the folder that holds the base's own library, on
// the first such text, and calls it through this pointer; nothing links it.
#pragma once

#include <cstddef>

#include "quorvel/base/json_fwd.hpp"

namespace quorvel::fast_parse {

// Parses `size` bytes at `data` into `*out` and returns true when the result is exactly what
// the JSON library's ordered parse builds; returns false, `*out` untouched, when the library must
// parse the text instead (the fast parser refused it, or holds a value it cannot give as the
// library would). Raises std::bad_alloc when memory runs out. Safe from several threads at once.
using Entry = bool (*)(const char* data, std::size_t size, Json* out);

inline constexpr const char* LIBRARY_FILE = "libquorvel_fast_parse.so";
inline constexpr const char* ENTRY_SYMBOL = "quorvel_fast_parse";

}  // namespace quorvel::fast_parse

// The technology stack and the extension patterns of a file list as the code index lists it
// (maps with "path" and an optional "language"). sondex_scan writes the stack as
// "tech-stack.json"; category_patterns_scan copies the extension patterns. Both functions are
// pure and return a new value owned by the caller.
#pragma once

#include "quorvel/base/json.hpp"

namespace quorvel::core::fathomer {

// {"languages", "primary_language", "frameworks": {"backend", "frontend"}, "build_tools",
// "indicators_found", "extension_counts" (top 20), "language_counts" (top 10)}.
// Raises TypeError when `files` is not a list, when an entry is not a map, or when an entry's
// "path" is present but not a text (null included). A "language" that is not a text counts as
// no language.
Json _extract_tech_stack(const Json& files);

// {"extensions": top 20 extensions, "languages": top 10 languages}, counted as above and
// raising as above.
Json _detect_file_extension_patterns(const Json& files);

}  // namespace quorvel::core::fathomer

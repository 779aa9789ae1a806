// Libraries of the tool's own that are loaded on first use rather than at start (the code-index
// commands' entry, the fast JSON parser). They sit in the folder that holds the base's library:
// lib/ of the build tree or of the install prefix.
#pragma once

#include <string_view>

namespace quorvel {

// Loads `file` from that folder (once; it stays loaded) and returns its symbol `symbol`. Raises
// std::runtime_error with the loader's reason, which names the path, when either is missing.
void* load_own_library_symbol(std::string_view file, const char* symbol);

}  // namespace quorvel

#include "app/commands/index_entry.hpp"

#include <stdexcept>
#include <string>

#include "quorvel/base/own_library.hpp"

namespace vuzadureda {

const index::Entry& index_entry() {
  // Never unloaded: the analyses leave thread-local and static state behind.
  static const index::Entry* const entry = [] {
    try {
      return reinterpret_cast<const index::Entry* (*)()>(
          quorvel::load_own_library_symbol(index::LIBRARY_FILE, index::ENTRY_SYMBOL))();
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string("cannot load the code-index commands' library: ") + e.what());
    }
  }();
  return *entry;
}

}  // namespace vuzadureda

#include "app/commands/index_entry.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace vuzadureda {
namespace {

const index::Entry* load_index_entry() {
  // By file name alone, so that the loader searches this executable's own run path: the folder
  // where it found the tool's other libraries (the build tree's lib/, or lib/ of the prefix).
  void* library = dlopen(index::LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    throw std::runtime_error(std::string("cannot load the code-index commands' library: ") + dlerror());
  }
  void* symbol = dlsym(library, index::ENTRY_SYMBOL);
  if (symbol == nullptr) {
    throw std::runtime_error(std::string("cannot load the code-index commands' library: ") + dlerror());
  }
  return reinterpret_cast<const index::Entry* (*)()>(symbol)();
}

}  // namespace

const index::Entry& index_entry() {
  // Never unloaded: the analyses leave thread-local and static state behind.
  static const index::Entry* const entry = load_index_entry();
  return *entry;
}

}  // namespace vuzadureda

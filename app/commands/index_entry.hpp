// The front end's way to the code-index commands' library (app/index/entry.hpp).
#pragma once

#include "app/index/entry.hpp"

namespace vuzadureda {

// The library's entry, loaded on the first call and kept for the process's life. Raises
// std::runtime_error naming the library and the loader's reason when it cannot be loaded.
const index::Entry& index_entry();

}  // namespace vuzadureda

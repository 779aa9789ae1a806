/*
 * Exports the library's one C-linkage entry, which returns a static record of the command
 * functions the front end looks up by symbol name.
 */
#include "app/index/entry.hpp"

#include "app/index/commands.hpp"

extern "C" __attribute__((visibility("default"))) const vuzadureda::index::Entry* vuzadureda_index_entry() {
  static const vuzadureda::index::Entry entry{.scan = vuzadureda::index::run_scan,
                                              .enumerate_index = vuzadureda::index::run_enumerate_index,
                                              .scan_names = vuzadureda::index::scan_names};
  return &entry;
}

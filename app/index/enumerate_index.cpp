// `enumerate-index` awaits the index enumeration in an event loop of its own, as an outside caller
// of the enumerator would.
#include "app/index/commands.hpp"
#include "app/index/result.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/core/linkwire/linkwire.hpp"
#include "quorvel/core/tallyman/tallyman.hpp"

namespace vuzadureda::index {

int run_enumerate_index(const EnumerateArgs& args) {
  return print_result(quorvel::core::linkwire::run_sync(quorvel::core::tallyman::enumerate_index(args.repo_root)),
                      ErrorEcho::to_stderr);
}

}  // namespace vuzadureda::index

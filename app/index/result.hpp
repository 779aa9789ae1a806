// How both code-index commands end: print the result map and decide the exit code from it.
#pragma once

#include "quorvel/base/json_fwd.hpp"

namespace vuzadureda::index {

enum class ErrorEcho { none, to_stderr };

// Prints `result` as indented JSON on standard output and returns 0 when its "success" is true,
// else 1; with ErrorEcho::to_stderr a failed result's "error" is also written to standard error
// ("Error: <text>", escaped for the terminal).
int print_result(const quorvel::Json& result, ErrorEcho echo);

}  // namespace vuzadureda::index

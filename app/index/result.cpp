/*
 * Prints a code-index result map as JSON and derives the exit code from its success field.
 */
#include "app/index/result.hpp"

#include <iostream>

#include "quorvel/base/json.hpp"
#include "quorvel/base/text.hpp"

namespace vuzadureda::index {

int print_result(const quorvel::Json& result, ErrorEcho echo) {
  std::cout << quorvel::dump_json(result) << "\n";
  const auto success = result.find("success");
  // Only a literal true counts: a missing key, false or the string "true" all give 1.
  if (success != result.end() && *success == true) return 0;
  if (const auto error = result.find("error"); echo == ErrorEcho::to_stderr && error != result.end()) {
    std::cerr << "Error: " << quorvel::escape_line_safe(quorvel::py_str(*error)) << "\n";
  }
  return 1;
}

}  // namespace vuzadureda::index

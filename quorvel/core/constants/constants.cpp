/*
 * Defines the scope A spec part names and the completion threshold that the header declares.
 */
#include "quorvel/core/constants/constants.hpp"

namespace quorvel::core::constants {

const std::vector<std::string>& SCOPE_A_REQUIRED_SPEC_PARTS() {
  // A function-local static, built on the first call and then shared by reference. Its twelve
  // names make the threshold of 3 one quarter.
  static const std::vector<std::string> parts = {
      "06a1-functional-spec-legacy-part1", "06a2-functional-spec-legacy-part2", "06a3-functional-spec-legacy-part3",
      "06b1-functional-spec-target-part1", "06b2-functional-spec-target-part2", "06b3-functional-spec-target-part3",
      "06c1a-technical-spec-legacy-part1", "06c1b-technical-spec-legacy-part2", "06c1c-technical-spec-legacy-part3",
      "06c2a-technical-spec-target-part1", "06c2b-technical-spec-target-part2", "06c2c-technical-spec-target-part3",
  };
  return parts;
}

int SCOPE_A_MIN_COMPLETION_THRESHOLD() { return 3; }

}  // namespace quorvel::core::constants

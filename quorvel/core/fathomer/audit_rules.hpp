// The fixed tables and pure rules of the configuration, test and quality scans: the globs they
// list files by, how configuration files are grouped, and the quality score with its grade.
// Internal to fathomer apart from the two tables, which fathomer.hpp offers again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/base/json.hpp"

namespace quorvel::core::fathomer {

// The ten configuration-file globs, in the order config_scan lists them. Built on first use.
const std::vector<std::string>& CONFIG_PATTERNS();

// The fifteen test-file globs, in the order run_test_scan lists them. Built on first use.
// Not the enumeration's list of the same name (tallyman::TEST_PATTERNS, 20 bare globs): the
// two analyses ask the index with different globs.
const std::vector<std::string>& TEST_PATTERNS();

// The group of a configuration glob: every "**/" removed, then every "/**"
// ("**/*.json" -> "*.json", "**/config/**" -> "config").
std::string _config_group_key(std::string_view glob);

// {"score", "grade", "issues": {"circular_dependencies", "dead_code"}}: 100 less 10 per cycle (at
// most 30) and 1 per ten dead-code symbols (at most 20), never below 0; grade "A" from 90, "B"
// from 80, "C" from 70, "D" from 60, else "F".
Json _calculate_quality_score(std::int64_t circular_deps_count, std::int64_t dead_code_count);

// The first `count` entries of a list (all of them when it has fewer), in order.
Json first_entries(Json list, std::size_t count);

}  // namespace quorvel::core::fathomer

// The category search that both category scans run: each category's patterns go to the index's
// symbol search (kind "class"), the answers are merged per category without repeating a fully
// qualified name, and each category that found something gets an entry {count, symbols (the
// first 50), files}.
#pragma once

#include <cstdint>

#include "quorvel/base/json.hpp"
#include "quorvel/core/fathomer/fathomer.hpp"

namespace quorvel::core::wayfinder {
class SondexDiscovery;
}

namespace quorvel::core::fathomer {

// Which `file` values a category entry lists.
enum class EmptyFiles {
  keep,  // every distinct value, null and "" included (category_scan)
  drop,  // values that are null or empty left out (category_patterns_scan)
};

struct CategorySearch {
  Json categories = Json::object();  // name -> entry, in the order of the searched categories
  std::int64_t total_symbols = 0;    // sum of the entries' counts
};

// Runs the searches one after another; a failed search adds nothing. Symbol records that are not
// maps are not symbols and are skipped.
CategorySearch _search_categories(wayfinder::SondexDiscovery& discovery, const CategoryPatterns& categories,
                                  EmptyFiles empty_files);

// The component pattern summary of a symbol list with the scans' limits (suffix_counts 30,
// prefix_counts 20, no upper bound on a prefix's length). Records that are not maps, and names
// that are not texts, count as nameless and are skipped by the name filter; a list that is not a
// list gives the summary of an empty one.
Json _detect_component_patterns(const Json& symbols);

// The names of `categories`, in order, as a JSON list.
Json category_names(const CategoryPatterns& categories);

}  // namespace quorvel::core::fathomer

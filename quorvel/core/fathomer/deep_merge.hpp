// How the deep dive folds one call's analysis into what "deep-dive-patterns.json" holds from
// earlier calls: entries analysed again are merged in their old place, new ones go last.
// Internal to fathomer; deep_dive_scan and its benchmark use it.
//
// Both merges index the keys of the map they grow, so a merge costs time in proportion to the
// entries involved (the ordered JSON object would look up each key by a linear scan).
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "quorvel/base/json.hpp"

namespace quorvel::core::fathomer {

// `updates` applied to a copy of `base`: a member that is a map on both sides is merged
// recursively; any other member of `updates` replaces the old value in its place or is added at
// the end. Lists are replaced whole. Neither argument is changed.
Json _deep_merge(const Json& base, const Json& updates);

// The same merge, applied to `base` in place.
void deep_merge_into(Json& base, const Json& updates);

// The section `section_key` of `new_data` merged into the one of `existing`, and the number of
// entries found in both. Without that section in `existing` the result is the new section (an
// empty map when `new_data` has none) and 0. Neither argument is changed.
std::pair<Json, std::size_t> _merge_dict_section(const Json& existing, const Json& new_data,
                                                 std::string_view section_key);

// The same merge, taking the old section out of `existing` instead of copying it.
std::pair<Json, std::size_t> _merge_dict_section(Json&& existing, const Json& new_data, std::string_view section_key);

// True when `data` has the layout of the deep-dive file: a map whose "files" and "symbols", where
// present, are maps of maps. Anything else cannot be merged without losing or mangling entries.
bool is_deep_dive_layout(const Json& data);

}  // namespace quorvel::core::fathomer

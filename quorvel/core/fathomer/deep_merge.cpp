/*
 * Folds one JSON map into another, key by key. apply_members and merge_value call each other, so a
 * member that is a map on both sides is merged depth-first and anything else is overwritten in
 * place. _merge_dict_section picks the old section, either copying it or moving it out, and hands
 * it to merge_section, which counts the keys found on both sides. is_deep_dive_layout decides
 * whether a file may go through this merge at all.
 */
#include "quorvel/core/fathomer/deep_merge.hpp"

namespace quorvel::core::fathomer {
namespace {

// Declared ahead because apply_members calls it, and it calls back into apply_members through
// deep_merge_into.
void merge_value(Json& old_value, const Json& new_value);

// Applies each member of `updates` to `target`, a map: a key in both is merged by merge_value,
// any other is added at the end. The keys of `target` are indexed once it is large enough.
std::size_t apply_members(Json& target, const Json& updates) {
  ObjectIndex index(target, target.size() + updates.size());
  std::size_t both = 0;
  for (const auto& [key, value] : updates.get_ref<const Json::object_t&>()) {
    if (Json* old_value = index.find(key)) {
      merge_value(*old_value, value);
      // Example: old keys {a, b} and updates {b, c} give 1; b is merged where it stands and c goes
      // after it.
      ++both;
    } else {
      index.append(key) = value;
    }
  }
  return both;
}

void merge_value(Json& old_value, const Json& new_value) {
  // A map meeting a list, a scalar or null is replaced whole, not merged.
  if (old_value.is_object() && new_value.is_object()) {
    deep_merge_into(old_value, new_value);
  } else {
    old_value = new_value;
  }
}

std::pair<Json, std::size_t> merge_section(Json merged, const Json& new_data, std::string_view section_key) {
  const auto section = new_data.find(section_key);
  // An absent or non-map new section leaves the old section as it was and counts 0.
  if (section == new_data.end() || !section->is_object()) return {std::move(merged), 0};
  // `merged` is this call's own copy, so entries analysed again are merged in place.
  const std::size_t both = apply_members(merged, *section);
  return {std::move(merged), both};
}

std::pair<Json, std::size_t> new_section_only(const Json& new_data, std::string_view section_key) {
  const auto section = new_data.find(section_key);
  return {section == new_data.end() ? Json::object() : *section, 0};
}

}  // namespace

void deep_merge_into(Json& base, const Json& updates) { apply_members(base, updates); }

Json _deep_merge(const Json& base, const Json& updates) {
  Json result = base;
  deep_merge_into(result, updates);
  return result;
}

std::pair<Json, std::size_t> _merge_dict_section(const Json& existing, const Json& new_data,
                                                 std::string_view section_key) {
  const auto old_section = existing.find(section_key);
  if (old_section == existing.end()) return new_section_only(new_data, section_key);
  return merge_section(*old_section, new_data, section_key);
}

std::pair<Json, std::size_t> _merge_dict_section(Json&& existing, const Json& new_data, std::string_view section_key) {
  const auto old_section = existing.find(section_key);
  if (old_section == existing.end()) return new_section_only(new_data, section_key);
  // Only this key's member of `existing` is left moved-from, so the caller can take the other
  // section in a second call.
  return merge_section(std::move(*old_section), new_data, section_key);
}

bool is_deep_dive_layout(const Json& data) {
  if (!data.is_object()) return false;
  for (const char* key : {"files", "symbols"}) {
    const auto section = data.find(key);
    // A missing section is accepted, so an empty map passes.
    if (section == data.end()) continue;
    if (!section->is_object()) return false;
    for (const auto& [name, entry] : section->items()) {
      if (!entry.is_object()) return false;
    }
  }
  return true;
}

}  // namespace quorvel::core::fathomer

#include "quorvel/core/fathomer/deep_merge.hpp"

#include <unordered_map>

namespace quorvel::core::fathomer {
namespace {

// Below this many key comparisons a linear scan beats building an index.
constexpr std::size_t kIndexAbove = 64;

}  // namespace

void reserve_members(Json::object_t::Container& members, std::size_t capacity) {
  if (members.capacity() >= capacity) return;
  // The vector would copy every value when it grows (a pair with a constant key has no
  // non-throwing move), so move the values into a larger vector by hand; only keys are copied.
  Json::object_t::Container grown;
  grown.reserve(capacity);
  for (auto& member : members) grown.emplace_back(member.first, std::move(member.second));
  members.swap(grown);
}

namespace {

// Applies each member of `updates` to `target`, a map; `merge_maps` decides what happens when a
// key is in both. Keys of `target` are indexed once; the reserve keeps the indexed keys in place.
template <typename MergeMaps>
std::size_t apply_members(Json& target, const Json& updates, MergeMaps merge_maps) {
  // The map's own vector: appending through it skips the map's linear search for the key.
  auto& members = static_cast<Json::object_t::Container&>(target.get_ref<Json::object_t&>());
  std::size_t both = 0;
  if (members.size() * updates.size() <= kIndexAbove) {
    for (const auto& [key, value] : updates.get_ref<const Json::object_t&>()) {
      const auto it = target.find(key);
      if (it == target.end()) {
        members.emplace_back(key, value);
      } else {
        merge_maps(*it, value);
        ++both;
      }
    }
    return both;
  }
  reserve_members(members, members.size() + updates.size());
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(members.size() + updates.size());
  for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
  for (const auto& [key, value] : updates.get_ref<const Json::object_t&>()) {
    const auto it = index.find(key);
    if (it == index.end()) {
      members.emplace_back(key, value);
      index.emplace(members.back().first, members.size() - 1);
    } else {
      merge_maps(members[it->second].second, value);
      ++both;
    }
  }
  return both;
}

void merge_value(Json& old_value, const Json& new_value) {
  if (old_value.is_object() && new_value.is_object()) {
    deep_merge_into(old_value, new_value);
  } else {
    old_value = new_value;
  }
}

std::pair<Json, std::size_t> merge_section(Json merged, const Json& new_data, std::string_view section_key) {
  const auto section = new_data.find(section_key);
  if (section == new_data.end() || !section->is_object()) return {std::move(merged), 0};
  // `merged` is this call's own copy, so entries analysed again are merged in place.
  const std::size_t both = apply_members(merged, *section, merge_value);
  return {std::move(merged), both};
}

std::pair<Json, std::size_t> new_section_only(const Json& new_data, std::string_view section_key) {
  const auto section = new_data.find(section_key);
  return {section == new_data.end() ? Json::object() : *section, 0};
}

}  // namespace

void deep_merge_into(Json& base, const Json& updates) { apply_members(base, updates, merge_value); }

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
  return merge_section(std::move(*old_section), new_data, section_key);
}

bool is_deep_dive_layout(const Json& data) {
  if (!data.is_object()) return false;
  for (const char* key : {"files", "symbols"}) {
    const auto section = data.find(key);
    if (section == data.end()) continue;
    if (!section->is_object()) return false;
    for (const auto& [name, entry] : section->items()) {
      if (!entry.is_object()) return false;
    }
  }
  return true;
}

}  // namespace quorvel::core::fathomer

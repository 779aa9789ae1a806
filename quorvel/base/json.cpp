#include "quorvel/base/json.hpp"

#include <type_traits>
#include <utility>
#include <vector>

#include "quorvel/base/errors.hpp"

namespace quorvel {
namespace {

// ObjectIndex reaches the map's members through its base vector.
using Pairs = std::vector<std::pair<const std::string, Json>>;
static_assert(std::is_base_of_v<Pairs, Json::object_t> && std::is_same_v<Pairs, Json::object_t::Container>,
              "ordered objects are a vector of pairs");

Pairs& pairs_of(Json& object) { return static_cast<Pairs&>(object.get_ref<Json::object_t&>()); }

void reserve_pairs(Pairs& pairs, std::size_t capacity) {
  if (pairs.capacity() >= capacity) return;
  // The vector would copy every value when it grows (a pair with a constant key has no
  // non-throwing move), so move the values into a larger vector by hand.
  Pairs grown;
  grown.reserve(capacity);
  for (auto& pair : pairs) grown.emplace_back(pair.first, std::move(pair.second));
  pairs.swap(grown);
}

}  // namespace

std::string dump_json(const Json& value, int indent) {
  return value.dump(indent, ' ', true, Json::error_handler_t::replace);
}

std::string json_quote(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', true, Json::error_handler_t::replace);
}

bool truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
      return !value.empty();
  }
  return false;
}

const Json* member(const Json& record, std::string_view key) {
  if (!record.is_object()) return nullptr;
  const auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

const Json& value_or(const Json& record, std::string_view key, const Json& fallback) {
  const Json* value = member(record, key);
  return value != nullptr ? *value : fallback;
}

Json value_or(const Json& record, std::string_view key, Json&& fallback) {
  const Json* value = member(record, key);
  return value != nullptr ? *value : std::move(fallback);
}

Json pick(const Json& record, std::initializer_list<std::string_view> keys) {
  Json picked = object_with_capacity(keys.size());
  for (const std::string_view key : keys) picked[std::string(key)] = value_or(record, key, Json());
  return picked;
}

Json pick(Json&& record, std::initializer_list<std::string_view> keys) {
  Json picked = object_with_capacity(keys.size());
  for (const std::string_view key : keys) {
    // A value that is not a map has no members: find gives its end.
    const auto it = record.find(key);
    picked[std::string(key)] = it != record.end() ? std::move(*it) : Json();
  }
  return picked;
}

Json object_with_capacity(std::size_t members) {
  Json object = Json::object();
  object.get_ref<Json::object_t&>().reserve(members);
  return object;
}

ObjectIndex::ObjectIndex(Json& object, std::size_t expected) : members_(pairs_of(object)) {
  reserve_pairs(members_, expected);
}

Json* ObjectIndex::find(std::string_view key) {
  if (indexed_) {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &members_[it->second].second;
  }
  std::size_t at = 0;
  while (at < members_.size() && members_[at].first != key) ++at;
  // Hits count too: lookups that each find a key near the end cost as much as misses.
  compared_ += at + 1;
  if (members_.size() >= LINEAR_KEY_SCAN && compared_ > members_.size()) build_index();
  return at < members_.size() ? &members_[at].second : nullptr;
}

Json& ObjectIndex::append(std::string_view key) {
  if (members_.size() == members_.capacity()) {
    // Growing moves the keys, so the index over them is rebuilt.
    reserve_pairs(members_, members_.size() < 4 ? 4 : 2 * members_.size());
    if (indexed_) build_index();
  }
  members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
  if (indexed_) index_.emplace(members_.back().first, members_.size() - 1);
  return members_.back().second;
}

void ObjectIndex::put(std::string_view key, Json value) {
  if (Json* slot = find(key)) {
    *slot = std::move(value);
  } else {
    append(key) = std::move(value);
  }
}

void ObjectIndex::build_index() {
  index_.clear();
  index_.reserve(members_.capacity());
  for (std::size_t i = 0; i < members_.size(); ++i) index_.emplace(members_[i].first, i);
  indexed_ = true;
}

}  // namespace quorvel

#include "quorvel/base/json.hpp"

#include <type_traits>
#include <utility>
#include <vector>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/text.hpp"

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

// The layout of dump_json's file form: indent 2, ": " after a key, one member or item a line.
constexpr std::size_t INDENT = 2;

// A run of valid UTF-8 as the JSON library writes it inside a string literal.
void write_valid_run(std::string& out, std::string_view run) {
  if (run.empty()) return;
  const std::string literal = json_quote(run);
  out.append(literal, 1, literal.size() - 2);
}

void write_text_keeping_bytes(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run_start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    const std::size_t length = decode_utf8(text, i, cp);
    if (length != 0) {
      i += length;
      continue;
    }
    write_valid_run(out, text.substr(run_start, i - run_start));
    constexpr char HEX[] = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(text[i]);
    out += "\\udc";
    out += HEX[byte >> 4];
    out += HEX[byte & 0xF];
    run_start = ++i;
  }
  write_valid_run(out, text.substr(run_start));
  out += '"';
}

void write_keeping_bytes(std::string& out, const Json& node, std::size_t depth) {
  if (node.is_string()) {
    write_text_keeping_bytes(out, node.get_ref<const std::string&>());
    return;
  }
  if (!node.is_object() && !node.is_array()) {
    // Numbers, true, false and null: the library's own forms.
    out += node.dump(-1, ' ', true, Json::error_handler_t::replace);
    return;
  }
  const bool is_map = node.is_object();
  if (node.empty()) {
    out += is_map ? "{}" : "[]";
    return;
  }
  out += is_map ? "{\n" : "[\n";
  bool first = true;
  for (const auto& member : node.items()) {
    if (!first) out += ",\n";
    first = false;
    out.append((depth + 1) * INDENT, ' ');
    if (is_map) {
      write_text_keeping_bytes(out, member.key());
      out += ": ";
    }
    write_keeping_bytes(out, member.value(), depth + 1);
  }
  out += '\n';
  out.append(depth * INDENT, ' ');
  out += is_map ? '}' : ']';
}

}  // namespace

std::string dump_json(const Json& value, int indent) {
  return value.dump(indent, ' ', true, Json::error_handler_t::replace);
}

std::string dump_json_keeping_bytes(const Json& value) {
  std::string out;
  write_keeping_bytes(out, value, 0);
  return out;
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

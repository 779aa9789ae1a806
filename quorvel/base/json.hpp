// The JSON value type with its full definition, plus the helpers every module uses
// to parse and print it the same way.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quorvel/base/json_fwd.hpp"

namespace quorvel {

// Deepest nesting of arrays and objects that parse_json_strict accepts: far beyond any file the
// system writes, and shallow enough that every recursive walk over a parsed value (printing,
// saving, comparing) stays well inside the stack.
inline constexpr int MAX_JSON_DEPTH = 512;

// Texts from this many bytes on go to the fast parser first; below it the JSON library parses
// them about as fast as loading the fast parser costs (bench/json_bench.cpp).
inline constexpr std::size_t FAST_PARSE_FROM = 16 * 1024;

// Which parser reads a text first. `by_size`: the fast parser for a text of FAST_PARSE_FROM bytes
// or more, and for every text once it is loaded (load_fast_parser); the JSON library for the
// rest. The other two choose one road whatever the size, so that tests and benchmarks can hold
// both to the same values and errors. On either road the JSON library parses whatever the fast
// parser declines, and every text when the fast parser cannot be loaded.
enum class ParseRoute { by_size, library_only, fast_first };

// Parses `text` strictly into ordered values: a repeated key keeps its first place and takes its
// last value; an integer beyond 64 bits becomes a double. Raises JsonSyntaxError, its text
// prefixed with `what` (a path, say) and ": " when given, for a text that is not JSON (invalid
// UTF-8 inside a string included), a number beyond the range of a double ("1e400"), and nesting
// deeper than MAX_JSON_DEPTH. Safe to call from several threads at once.
Json parse_json_strict(std::string_view text, std::string_view what = "", ParseRoute route = ParseRoute::by_size);

// Loads the fast parser now, so that from here on texts of every size go to it first: a client
// that parses many mid-sized replies gains more than loading it costs. Cheap to call again.
void load_fast_parser();

// The file form of a value: indent 2, non-ASCII escaped as \uXXXX, invalid UTF-8 replaced.
std::string dump_json(const Json& value, int indent = 2);

// dump_json(value, 2), but a byte of a text (key or value) that is not part of valid UTF-8 is
// written as \udcNN (NN its value in lower-case hex) in place of U+FFFD: the escape that a file-name
// decoding which keeps undecodable bytes gives it, so that a reader who turns the text back into a
// file name gets the very bytes. For `check --json`, whose paths and branch come from folder
// names and git in whatever encoding the user's system has; files the tool keeps use dump_json.
// A binary value (none is ever parsed or built from texts) is written on one line.
std::string dump_json_keeping_bytes(const Json& value);

// A text's JSON string literal, with the quotes; non-ASCII escaped.
std::string json_quote(std::string_view text);

// The truth test: null, false, 0, 0.0, "", [] and {} are not set; everything else is.
bool truthy(const Json& value);

// Reading members of a record that came from outside (a file, a daemon answer): a record that is
// not a map has no members, so none of these raises on a value of the wrong type.

// The value under `key` (null included) when `record` is a map that has it; else nullptr.
const Json* member(const Json& record, std::string_view key);

// The value under `key` (null included) when `record` is a map that has it; else `fallback`.
// The lvalue form returns a reference into `record` or to `fallback`; a temporary fallback is
// taken by the second form, which returns a copy, so the result never refers to a temporary.
const Json& value_or(const Json& record, std::string_view key, const Json& fallback);
Json value_or(const Json& record, std::string_view key, Json&& fallback);

// A new map of `keys` in the given order, each with the value `record` holds under it or null
// when it holds none. The rvalue form moves the values out of `record`.
Json pick(const Json& record, std::initializer_list<std::string_view> keys);
Json pick(Json&& record, std::initializer_list<std::string_view> keys);

// An empty map with room for `members` members. The map keeps its members in a vector whose
// entries have a constant key, so growing it copies every value already in it: reserve first
// when the values are large.
Json object_with_capacity(std::size_t members);

// The ordered map looks a key up by a linear scan of its members. ObjectIndex adds a hash index
// over the keys of one map while the map is built or grown, so that filling a map of n members
// costs time in proportion to n, not n squared. Small maps keep the linear scan: the index is
// built once the map holds LINEAR_KEY_SCAN members and the scans so far have compared more keys
// than the map holds. The map must outlive the index and change only through it meanwhile.
inline constexpr std::size_t LINEAR_KEY_SCAN = 16;

class ObjectIndex {
 public:
  // Serves `object`, which must be a map (else the JSON library's type_error), and makes room
  // for `expected` members in all without copying the values already there.
  explicit ObjectIndex(Json& object, std::size_t expected = 0);

  // The value under `key`, or nullptr; valid until the next append.
  Json* find(std::string_view key);

  // Adds `key`, which the map must not hold yet, at the end with a null value and returns that
  // value to be filled in.
  Json& append(std::string_view key);

  // The value under `key` replaced in its place, or added at the end.
  void put(std::string_view key, Json value);

 private:
  using Members = Json::object_t::Container;

  void build_index();

  Members& members_;
  std::unordered_map<std::string_view, std::size_t> index_;
  bool indexed_ = false;
  std::size_t compared_ = 0;
};

}  // namespace quorvel

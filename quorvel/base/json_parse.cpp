// The strict JSON parse behind every state file, configuration file and daemon reply.
// simdjson validates and tapes the text, which is then turned into ordered values with each
// array's and object's capacity reserved up front: the library's own ordered parse grows every
// object pair by pair and searches its keys on each insertion, which dominates large texts.
// Whatever the fast parser refuses is parsed again by the library, so that its error texts and
// its integers beyond 64 bits (kept as doubles) stay exactly what they were; the same happens
// for the rare value that the tape cannot give as the library would build it (an integer -0).
#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/text.hpp"

namespace quorvel {
namespace {

using Pairs = std::vector<std::pair<const std::string, Json>>;
static_assert(std::is_base_of_v<Pairs, Json::object_t>, "ordered objects are a vector of pairs");

// Above this many members an object finds repeated keys through a hash index; below it a
// linear scan over the few keys already taken is cheaper.
constexpr std::size_t LINEAR_KEY_SCAN = 16;

// A parser that held a text larger than this gives its buffers back after the parse: a whole
// run of small replies reuses one set of buffers, a single large file does not pin its own.
constexpr std::size_t KEPT_CAPACITY = 1 << 20;

// The library's message quotes the token it stopped at, which can be a whole long text.
[[noreturn]] void fail(std::string_view what, const std::string& message) {
  if (what.empty()) throw JsonSyntaxError(echo(message));
  throw JsonSyntaxError(echo(what) + ": " + echo(message));
}

std::string too_deep_message() {
  return "JSON nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels of arrays and objects";
}

// Thrown from inside the library's parse when a value opens below the depth limit.
struct TooDeep {};

[[noreturn]] void fail_at_nul(std::string_view text, std::size_t nul, std::string_view what) {
  const std::string_view before = text.substr(0, nul);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n');
  const std::size_t column = line_start == std::string_view::npos ? nul + 1 : nul - line_start;
  fail(what, "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
                 ": unexpected NUL byte; JSON allows only white space after the value");
}

// The library's parse with the depth limit; the source of every error text. The library takes
// a NUL byte for the end of its input, so it reads only the text before the first one: an error
// inside that part is reported as the library words it, and one at its end (the value ends there,
// or is cut there) belongs to the NUL byte, which is never valid JSON.
Json parse_with_library(std::string_view text, std::string_view what) {
  const std::size_t nul = text.find('\0');
  const std::string_view before = text.substr(0, nul);
  const auto limit_depth = [](int depth, Json::parse_event_t event, Json&) {
    // `depth` counts the values already open around this one.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= MAX_JSON_DEPTH) {
      throw TooDeep{};
    }
    return true;
  };
  try {
    Json value = Json::parse(before.begin(), before.end(), limit_depth);
    if (nul != std::string_view::npos) fail_at_nul(text, nul, what);
    return value;
  } catch (const nlohmann::json::parse_error& e) {
    // The library counts bytes from 1; an error past the last byte is the end of the input.
    if (nul != std::string_view::npos && e.byte > before.size()) fail_at_nul(text, nul, what);
    fail(what, error_text(e));
  } catch (const nlohmann::json::out_of_range& e) {
    // A number beyond the range of a double ("1e400"): for us a text that is not valid JSON.
    fail(what, error_text(e));
  } catch (const TooDeep&) {
    fail(what, too_deep_message());
  }
}

// Signals that the tape holds something the library would read differently.
struct NotConvertible {};

// What the conversion needs of the source text. The tape stores "-0" and "0" alike, while the
// library keeps the first as a signed integer and the second as an unsigned one.
class Source {
 public:
  explicit Source(std::string_view text) : text_(text) {}

  // True when some "-0" in the text could be an integer (the tape cannot say where); texts
  // inside strings count too, which only costs the slower parse.
  bool may_hold_minus_zero() {
    if (!minus_zero_) minus_zero_ = find_minus_zero();
    return *minus_zero_;
  }

 private:
  // A number "-0" ends where no digit, fraction or exponent follows, and starts the text or
  // follows white space, '[', ':' or ','.
  bool find_minus_zero() const {
    for (std::size_t at = text_.find("-0"); at != std::string_view::npos; at = text_.find("-0", at + 2)) {
      const std::size_t next = at + 2;
      if (next < text_.size()) {
        const char c = text_[next];
        if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E') continue;
      }
      std::size_t before = at;
      while (before > 0 && is_white_space(text_[before - 1])) --before;
      if (before == 0 || text_[before - 1] == '[' || text_[before - 1] == ':' || text_[before - 1] == ',') return true;
    }
    return false;
  }

  static bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  std::string_view text_;
  std::optional<bool> minus_zero_;
};

void convert(simdjson::dom::element element, Json& out, Source& source);

void convert_object(simdjson::dom::object object, Json& out, Source& source) {
  out = Json::object();
  Pairs& pairs = out.get_ref<Json::object_t&>();
  pairs.reserve(object.size());
  // A repeated key keeps its first place and takes the last value, as the library does.
  std::unordered_map<std::string_view, std::size_t> index;
  for (const auto field : object) {
    const std::string_view key = field.key;
    Json* slot = nullptr;
    if (pairs.size() < LINEAR_KEY_SCAN) {
      for (auto& pair : pairs) {
        if (pair.first == key) {
          slot = &pair.second;
          break;
        }
      }
      if (slot == nullptr && pairs.size() + 1 == LINEAR_KEY_SCAN) {
        for (std::size_t i = 0; i < pairs.size(); ++i) index.emplace(pairs[i].first, i);
        index.emplace(key, pairs.size());
      }
    } else if (const auto [it, added] = index.emplace(key, pairs.size()); !added) {
      slot = &pairs[it->second].second;
    }
    if (slot != nullptr) {
      Json value;
      convert(field.value, value, source);
      *slot = std::move(value);
      continue;
    }
    pairs.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
    convert(field.value, pairs.back().second, source);
  }
}

void convert(simdjson::dom::element element, Json& out, Source& source) {
  using Type = simdjson::dom::element_type;
  switch (element.type()) {
    case Type::OBJECT:
      convert_object(element.get_object().value_unsafe(), out, source);
      return;
    case Type::ARRAY: {
      const simdjson::dom::array array = element.get_array().value_unsafe();
      out = Json::array();
      auto& values = out.get_ref<Json::array_t&>();
      values.reserve(array.size());
      for (const auto value : array) convert(value, values.emplace_back(), source);
      return;
    }
    case Type::STRING:
      out = std::string(element.get_string().value_unsafe());
      return;
    case Type::INT64: {
      // The library keeps every integer without a sign as unsigned.
      const std::int64_t value = element.get_int64().value_unsafe();
      if (value == 0 && source.may_hold_minus_zero()) throw NotConvertible{};
      if (value >= 0) {
        out = static_cast<std::uint64_t>(value);
      } else {
        out = value;
      }
      return;
    }
    case Type::UINT64:
      out = element.get_uint64().value_unsafe();
      return;
    case Type::DOUBLE: {
      const double value = element.get_double().value_unsafe();
      if (!std::isfinite(value)) throw NotConvertible{};
      out = value;
      return;
    }
    case Type::BOOL:
      out = element.get_bool().value_unsafe();
      return;
    case Type::NULL_VALUE:
      out = nullptr;
      return;
  }
  throw NotConvertible{};
}

simdjson::dom::parser& fast_parser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

}  // namespace

Json parse_json_strict(std::string_view text, std::string_view what) {
  simdjson::dom::parser& parser = fast_parser();
  // A fresh parser takes the default depth on its first allocation: set ours before.
  if (parser.capacity() == 0) {
    const simdjson::error_code error =
        parser.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, static_cast<std::size_t>(MAX_JSON_DEPTH));
    if (error == simdjson::MEMALLOC) throw std::bad_alloc();
    if (error != simdjson::SUCCESS) return parse_with_library(text, what);
  }
  struct ReleaseLarge {
    simdjson::dom::parser& parser;
    ~ReleaseLarge() {
      if (parser.capacity() > KEPT_CAPACITY) parser = simdjson::dom::parser{};
    }
  } release{parser};
  // The library skips a byte-order mark at the start; the fast parser refuses it.
  std::string_view body = text;
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  simdjson::dom::element root;
  // Out of memory is not a verdict on the text: the library's parse would only need more.
  if (const simdjson::error_code error = parser.parse(body.data(), body.size()).get(root);
      error == simdjson::MEMALLOC) {
    throw std::bad_alloc();
  } else if (error != simdjson::SUCCESS) {
    return parse_with_library(text, what);
  }
  Json value;
  Source source(body);
  try {
    convert(root, value, source);
  } catch (const NotConvertible&) {
    value = parse_with_library(text, what);
  } catch (const std::bad_alloc&) {
    // Destroying a large value allocates (the library unwinds it through a stack of its own), and
    // a failure there would end the process: give the parser's buffers back first.
    parser = simdjson::dom::parser{};
    value = Json();
    throw;
  }
  return value;
}

}  // namespace quorvel

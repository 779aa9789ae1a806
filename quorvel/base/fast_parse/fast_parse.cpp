// The fast half of parse_json_strict: simdjson validates and tapes the text, which is then
// turned into ordered values with each array's and object's capacity reserved up front: the
// library's own ordered parse grows every object pair by pair and searches its keys on each
// insertion, which dominates large texts. It declines what the JSON library must parse instead:
// every text simdjson refuses (the library words the error) and the rare value that the tape
// cannot give as the library would build it (an integer -0).
#include "quorvel/base/fast_parse.hpp"

#include <simdjson.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/base/json.hpp"

namespace quorvel::fast_parse {
namespace {

// A parser that held a text larger than this gives its buffers back after the parse: a whole
// run of small replies reuses one set of buffers, a single large file does not pin its own.
constexpr std::size_t KEPT_CAPACITY = 1 << 20;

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
  ObjectIndex members(out, object.size());
  // A repeated key keeps its first place and takes the last value, as the library does.
  for (const auto field : object) {
    if (Json* slot = members.find(field.key)) {
      Json value;
      convert(field.value, value, source);
      *slot = std::move(value);
    } else {
      convert(field.value, members.append(field.key), source);
    }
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

// Parsers kept for reuse between parses, so that a run of small replies reuses one set of
// buffers. A shared pool rather than a parser per thread: this library is loaded at run time, and
// the thread-local storage of such a library trips the leak checker at exit.
class ParserPool {
 public:
  // A parser that held a text larger than KEPT_CAPACITY is dropped instead of kept: a single
  // large file does not pin its buffers.
  class Lease {
   public:
    explicit Lease(ParserPool& pool) : pool_(pool), parser_(pool.take()) {}
    ~Lease() {
      if (parser_ && parser_->capacity() <= KEPT_CAPACITY) pool_.give_back(std::move(parser_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    simdjson::dom::parser& operator*() const { return *parser_; }
    // Frees the parser's buffers now, before a large value unwinds.
    void release() { parser_.reset(); }

   private:
    ParserPool& pool_;
    std::unique_ptr<simdjson::dom::parser> parser_;
  };

 private:
  std::unique_ptr<simdjson::dom::parser> take() {
    {
      const std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<simdjson::dom::parser> parser = std::move(idle_.back());
        idle_.pop_back();
        return parser;
      }
    }
    return std::make_unique<simdjson::dom::parser>();
  }

  void give_back(std::unique_ptr<simdjson::dom::parser> parser) {
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(parser));
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<simdjson::dom::parser>> idle_;
};

ParserPool& parser_pool() {
  static ParserPool pool;
  return pool;
}

bool parse(const char* data, std::size_t size, Json* out) {
  ParserPool::Lease lease(parser_pool());
  simdjson::dom::parser& parser = *lease;
  // A fresh parser takes the default depth on its first allocation: set ours before.
  if (parser.capacity() == 0) {
    const simdjson::error_code error =
        parser.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, static_cast<std::size_t>(MAX_JSON_DEPTH));
    if (error == simdjson::MEMALLOC) throw std::bad_alloc();
    if (error != simdjson::SUCCESS) return false;
  }
  // The library skips a byte-order mark at the start; the fast parser refuses it.
  std::string_view body(data, size);
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  simdjson::dom::element root;
  // Out of memory is not a verdict on the text: the library's parse would only need more.
  if (const simdjson::error_code error = parser.parse(body.data(), body.size()).get(root);
      error == simdjson::MEMALLOC) {
    throw std::bad_alloc();
  } else if (error != simdjson::SUCCESS) {
    return false;
  }
  Json value;
  Source source(body);
  try {
    convert(root, value, source);
  } catch (const NotConvertible&) {
    return false;
  } catch (const std::bad_alloc&) {
    // Destroying a large value allocates (the library unwinds it through a stack of its own), and
    // a failure there would end the process: give the parser's buffers back first.
    lease.release();
    value = Json();
    throw;
  }
  *out = std::move(value);
  return true;
}

}  // namespace
}  // namespace quorvel::fast_parse

extern "C" __attribute__((visibility("default"))) bool quorvel_fast_parse(const char* data, std::size_t size,
                                                                          quorvel::Json* out) {
  return quorvel::fast_parse::parse(data, size, out);
}

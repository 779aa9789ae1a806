// The strict JSON parse behind every state file, configuration file and daemon reply. The fast
// parser (quorvel/base/fast_parse) reads a text first when it is FAST_PARSE_FROM bytes or more,
// or when the fast parser is already loaded; the JSON library reads the other texts, and every
// text that the fast parser declines, so that its error texts and its integers beyond 64 bits
// (kept as doubles) are what a caller always sees. The fast parser is a library of its own,
// loaded on the first large text, or when a client of the code-index daemon asks for it: a
// command that reads only small files never maps simdjson.
#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/fast_parse.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/own_library.hpp"
#include "quorvel/base/text.hpp"

namespace quorvel {
namespace {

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
    fail(what, user_message(e));
  } catch (const nlohmann::json::out_of_range& e) {
    // A number beyond the range of a double ("1e400"): for us a text that is not valid JSON.
    fail(what, user_message(e));
  } catch (const TooDeep&) {
    fail(what, too_deep_message());
  }
}

// The fast parser's entry; nullptr when it cannot be loaded, and the JSON library then parses
// every text (the same values and errors, only slower).
fast_parse::Entry load_fast_parse() {
  try {
    return reinterpret_cast<fast_parse::Entry>(
        load_own_library_symbol(fast_parse::LIBRARY_FILE, fast_parse::ENTRY_SYMBOL));
  } catch (const std::runtime_error&) {
    return nullptr;
  }
}

std::atomic<bool> fast_parse_loaded{false};

// Loaded once, and never unloaded: a parse on another thread may be using its shared pool of
// parsers at any time.
fast_parse::Entry fast_parse_entry() {
  static const fast_parse::Entry entry = [] {
    const fast_parse::Entry loaded = load_fast_parse();
    fast_parse_loaded.store(true, std::memory_order_release);
    return loaded;
  }();
  return entry;
}

}  // namespace

void load_fast_parser() { fast_parse_entry(); }

Json parse_json_strict(std::string_view text, std::string_view what, ParseRoute route) {
  const bool fast_first = route == ParseRoute::fast_first ||
                          (route == ParseRoute::by_size &&
                           (text.size() >= FAST_PARSE_FROM || fast_parse_loaded.load(std::memory_order_acquire)));
  if (fast_first) {
    const fast_parse::Entry fast = fast_parse_entry();
    if (Json value; fast != nullptr && fast(text.data(), text.size(), &value)) return value;
  }
  return parse_with_library(text, what);
}

}  // namespace quorvel

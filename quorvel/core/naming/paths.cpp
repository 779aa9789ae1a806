// File names and extensions of index paths, and the Unicode lower-casing they need.
#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <memory>

#include "quorvel/base/errors.hpp"
#include "quorvel/core/naming/naming.hpp"

namespace quorvel::core::naming {

Platform current_platform() noexcept {
#ifdef _WIN32
  return Platform::windows;
#else
  return Platform::posix;
#endif
}

std::string_view file_name(std::string_view path, Platform platform) {
  // On POSIX a backslash is an ordinary character of the name.
  const auto is_separator = [platform](char c) { return c == '/' || (platform == Platform::windows && c == '\\'); };
  std::size_t end = path.size();
  // Walks components from the end: skip trailing separators, find where the component starts, and
  // return it unless it is empty or "." ("src/app/." skips "." and gives "app").
  while (end > 0) {
    while (end > 0 && is_separator(path[end - 1])) --end;
    std::size_t begin = end;
    while (begin > 0 && !is_separator(path[begin - 1])) --begin;
    const std::string_view component = path.substr(begin, end - begin);
    if (!component.empty() && component != ".") return component;
    end = begin;
  }
  return {};
}

std::optional<std::string> name_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A dot at index 0 (".gitignore") or at the end ("notes.") yields none; "archive.tar.GZ" finds
  // the dot at 11, takes ".GZ" and lower-cases it to ".gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  return unicode_lower(name.substr(dot));
}

std::optional<std::string> path_extension(std::string_view path, Platform platform) {
  return name_extension(file_name(path, platform));
}

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const noexcept { ucasemap_close(map); }
};

// The root locale's case map: locale-independent lower-casing, as a text's own lower() does.
const UCaseMap* root_case_map() {
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name selects the root locale, so the result does not depend on the user's
    // locale.
    std::unique_ptr<UCaseMap, CaseMapCloser> opened(ucasemap_open("", 0, &status));
    if (U_FAILURE(status))
      throw InvalidValueError(std::string("Cannot open the Unicode case map: ") + u_errorName(status));
    return opened;
  }();
  return map.get();
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  // Text with no byte of 0x80 or above is pure ASCII, where lower-casing only changes A to Z.
  if (std::all_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80U) == 0; })) {
    std::string lower(text);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
  }
  // Full lower-casing can lengthen a text (U+0130 becomes two code points): retry with the size asked for.
  std::string lower(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucasemap_utf8ToLower(root_case_map(), lower.data(), static_cast<int32_t>(lower.size()),
                                                text.data(), static_cast<int32_t>(text.size()), &status);
    // On overflow the returned length is the size needed, so the second attempt gets a buffer of
    // exactly that size.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lower.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) throw InvalidValueError(std::string("Cannot lower-case a text: ") + u_errorName(status));
    lower.resize(static_cast<std::size_t>(length));
    return lower;
  }
  // Reached only when both attempts overflow.
  throw InvalidValueError("Cannot lower-case a text: its lower-case form keeps growing");
}

}  // namespace quorvel::core::naming

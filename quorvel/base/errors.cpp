/*
 * Gives the error hierarchy's destructors their one out-of-line home and holds two helpers. One
 * cuts the JSON library's prefix from an exception text, and the other turns an errno into a
 * thrown FileSystemError.
 */
#include "quorvel/base/errors.hpp"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace quorvel {

Error::~Error() = default;
InvalidValueError::~InvalidValueError() = default;
JsonSyntaxError::~JsonSyntaxError() = default;
TextDecodingError::~TextDecodingError() = default;
FileSystemError::FileSystemError(const std::string& message, int error_code)
    : Error(message), error_code_(error_code) {}
FileSystemError::~FileSystemError() = default;
NotFoundError::NotFoundError(const std::string& message, int error_code) : FileSystemError(message, error_code) {}
NotFoundError::~NotFoundError() = default;
MissingAttributeError::~MissingAttributeError() = default;
MissingKeyError::~MissingKeyError() = default;
TypeError::~TypeError() = default;
DuplicateKeyError::~DuplicateKeyError() = default;

std::string user_message(const std::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    // Only a text that opens with the prefix and holds "] " is cut, so
    // "[json.exception.parse_error.101] parse error..." keeps "parse error...". Without "] " the
    // text stays whole.
    if (const std::size_t end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

void throw_errno(int error_code, const std::string& what) {
  std::string message = "[Errno " + std::to_string(error_code) + "] " + std::strerror(error_code) + ": " + what;
  // Only ENOENT becomes NotFoundError, so callers can catch a missing file apart from other
  // failures.
  if (error_code == ENOENT) throw NotFoundError(message, error_code);
  throw FileSystemError(message, error_code);
}

}  // namespace quorvel

#include "quorvel/base/errors.hpp"

#include <cerrno>
#include <cstring>

#include "quorvel/base/text.hpp"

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

void throw_errno(int error_code, const std::string& what) {
  std::string message = "[Errno " + std::to_string(error_code) + "] " + std::strerror(error_code) + ": " + echo(what);
  if (error_code == ENOENT) throw NotFoundError(message, error_code);
  throw FileSystemError(message, error_code);
}

}  // namespace quorvel

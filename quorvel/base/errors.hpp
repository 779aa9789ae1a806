// The error kinds of the whole system, as one exception hierarchy.
// Defined in one shared library (out-of-line destructors) so that a `catch` in one
// library matches an error thrown in another. The daemon client's errors stand apart.
#pragma once

#include <stdexcept>
#include <string>

namespace quorvel {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~Error() override;
};

// A bad argument, an oversized state file, an invalid workflow table, a refused completion.
class InvalidValueError : public Error {
 public:
  using Error::Error;
  ~InvalidValueError() override;
};

// A strict JSON parse failed.
class JsonSyntaxError : public InvalidValueError {
 public:
  using InvalidValueError::InvalidValueError;
  ~JsonSyntaxError() override;
};

// A file that is not valid UTF-8.
class TextDecodingError : public InvalidValueError {
 public:
  using InvalidValueError::InvalidValueError;
  ~TextDecodingError() override;
};

// Reading, listing, creating a folder or writing failed; carries the errno (0 when unknown).
class FileSystemError : public Error {
 public:
  explicit FileSystemError(const std::string& message, int error_code = 0);
  ~FileSystemError() override;
  int error_code() const noexcept { return error_code_; }

 private:
  int error_code_;
};

// A missing state file, base folder or latest folder.
class NotFoundError : public FileSystemError {
 public:
  explicit NotFoundError(const std::string& message, int error_code = 2);
  ~NotFoundError() override;
};

// Valid JSON in which a map is expected and something else stands, in a record the tool keeps:
// the state files and their entries. A non-map in an answer from outside (the code index, the
// daemon) raises TypeError instead.
class MissingAttributeError : public Error {
 public:
  using Error::Error;
  ~MissingAttributeError() override;
};

// A key looked up in a map is not there.
class MissingKeyError : public Error {
 public:
  using Error::Error;
  ~MissingKeyError() override;
};

// A stored value of the wrong kind, and any value of the wrong kind (a non-map included) in an
// answer from outside: index status, file and symbol lists, daemon replies.
class TypeError : public Error {
 public:
  using Error::Error;
  ~TypeError() override;
};

// A key given twice where each key may be given once (the execution context).
class DuplicateKeyError : public Error {
 public:
  using Error::Error;
  ~DuplicateKeyError() override;
};

// The text of `error` as a user reads it: the JSON library's bracketed
// "[json.exception.<kind>.<id>] " prefix is dropped, its description kept.
std::string user_message(const std::exception& error);

// Builds a FileSystemError (NotFoundError for ENOENT) from an errno: "[Errno N] <reason>: <what>".
// `what` is shown as given: an outside value in it goes through echo_quoted (text.hpp) first.
[[noreturn]] void throw_errno(int error_code, const std::string& what);

}  // namespace quorvel

// Expecting an error: the exception a call raises, checked for its type, so a test asserts on
// its text (or its other fields) in one line instead of a try block with a failure marker.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <utility>

namespace quorvel::testing {

// The `Expected` that `call` raises. When it raises nothing, or an exception of another type,
// the test fails at the caller's line and the result is empty; an exception that is no
// std::exception passes on. The result copies the `Expected` part only: what a derived type
// adds (a nested cause) is not kept.
template <class Expected, class Call>
std::optional<Expected> caught(Call&& call, std::source_location where = std::source_location::current()) {
  try {
    call();
  } catch (const Expected& error) {
    return error;
  } catch (const std::exception& other) {
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "raised another type of error: " << other.what();
    return std::nullopt;
  }
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << "raised no error";
  return std::nullopt;
}

// The text of the `Expected` that `call` raises; empty (and the test failed) as for caught.
template <class Expected, class Call>
std::string error_text(Call&& call, std::source_location where = std::source_location::current()) {
  const std::optional<Expected> error = caught<Expected>(std::forward<Call>(call), where);
  return error ? std::string(error->what()) : std::string();
}

}  // namespace quorvel::testing

// A generated code index of any size for the enumerator's tests and benchmarks: files of several
// languages (some of them test files, some without a language) and type symbols of the kinds
// "class", "interface" and "type" whose names follow a handful of naming patterns.
#pragma once

#include <cstddef>

#include "testing/fake_daemon/fake_daemon.hpp"

namespace quorvel::testing {

// `files` file records ("path", "language" (absent on every 9th), "symbol_count") and
// `type_symbols` symbol records ("name", "fqn", "file", "line", "kind"), kinds in turn class,
// interface, type; every 50th symbol repeats the fqn of the one before it. Status "ready" with
// both counts and "health" "ok". The same arguments give the same index.
FixtureIndex generated_index(std::size_t files, std::size_t type_symbols);

}  // namespace quorvel::testing

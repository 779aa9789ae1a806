#include "bench/bench_folder.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace bench {
namespace fs = std::filesystem;

fs::path bench_folder() {
  // Never destroyed, so the exit handler that removes the folder can still read it.
  static const fs::path* folder = [] {
    const char* base = std::getenv("VUZ_BENCH_DIR");
    std::string pattern = ((base ? fs::path(base) : fs::temp_directory_path()) / "vuz-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] { fs::remove_all(bench_folder()); });
    return new fs::path(pattern);
  }();
  return *folder;
}

}  // namespace bench

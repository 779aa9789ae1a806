// Fuzz target: the three state loaders on any bytes. Each loader must either build its record
// or raise one of the system's own errors (corrupt file, wrong shape, ...); the record it builds
// must print as the file form. Anything else (the JSON library's own exceptions, a crash, a
// sanitizer report) is a finding.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/core/state/analysis_state_manager.hpp"
#include "quorvel/core/state/feature_state_manager.hpp"
#include "quorvel/core/state/wiki_state_manager.hpp"

namespace {
namespace fs = std::filesystem;
using namespace quorvel::core::state;

const fs::path& folder() {
  static const fs::path* made = [] {
    std::string pattern = (fs::temp_directory_path() / "vuz-fuzz-state-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] { fs::remove_all(folder()); });
    return new fs::path(pattern);
  }();
  return *made;
}

void write(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FeatureStateManager feature(folder() / "feature");
  static const WikiStateManager wiki(folder() / "wiki");
  static const AnalysisStateManager analysis(folder() / "analysis");
  write(feature.state_file, data, size);
  write(wiki.state_file(), data, size);
  write(analysis.state_file(), data, size);
  try {
    quorvel::dump_json(feature.load().to_dict());
  } catch (const quorvel::Error&) {
  }
  try {
    quorvel::dump_json(wiki.load().to_dict());
  } catch (const quorvel::Error&) {
  }
  try {
    quorvel::dump_json(analysis.load().to_dict());
  } catch (const quorvel::Error&) {
  }
  return 0;
}

// Fuzz target: the state loaders on any bytes: the common load rule of state_io, then the
// feature, wiki and analysis records built from the value. Each step must either succeed or
// raise one of the system's own errors (corrupt file, wrong shape, ...), and a record built
// must print in its file form. Anything else (the JSON library's own exceptions, a crash, a
// sanitizer report) is a finding.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/core/state/analysis_state.hpp"
#include "quorvel/core/state/feature_state.hpp"
#include "quorvel/core/state/state_io.hpp"
#include "quorvel/core/state/wiki_state.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::Json;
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
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path file = folder() / "state.json";
  write(file, data, size);
  Json value;
  try {
    value = load_state_json(file);
  } catch (const quorvel::Error&) {
    return 0;
  }
  // What each manager's load builds from the value, and the file form its save would write.
  try {
    quorvel::dump_json(FeatureState::from_dict(value).to_dict());
  } catch (const quorvel::Error&) {
  }
  try {
    quorvel::dump_json(WikiState::from_dict(value).to_dict());
  } catch (const quorvel::Error&) {
  }
  try {
    quorvel::dump_json(AnalysisState::from_dict(value).to_dict());
  } catch (const quorvel::Error&) {
  }
  return 0;
}

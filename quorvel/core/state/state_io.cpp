/*
 * Implements the shared state-file reads and writes: a stat-based size guard, a load that checks
 * existence before a size-capped read and a strict parse, and a save that creates the folder
 * before the atomic replace.
 */
#include "quorvel/core/state/state_io.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/utils/utils.hpp"

namespace quorvel::core::state {
namespace fs = std::filesystem;

void _check_file_size(const fs::path& path, std::uintmax_t max_size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file, or a path through something that is not a folder, is no error here, so the
    // guard can run before a file exists.
    if (errno == ENOENT || errno == ENOTDIR) return;
    throw_path_error(errno, path);
  }
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > max_size) throw_file_too_large(path, size, max_size);
}

Json load_state_json(const fs::path& state_file) {
  std::error_code ec;
  if (!fs::exists(state_file, ec)) throw NotFoundError("State file not found: " + path_text(state_file));

  const std::string text = read_text_file(state_file, constants::MAX_FILE_SIZE_BYTES);
  return parse_json_strict(text, path_text(state_file));
}

void save_state_json(const fs::path& state_dir, const fs::path& state_file, const Json& dict) {
  utils::make_folders(state_dir);
  utils::atomic_write(state_file, utils::safe_json_dumps(dict, 2));
}

}  // namespace quorvel::core::state

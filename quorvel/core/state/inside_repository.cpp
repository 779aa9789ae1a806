/*
 * Raises InvalidValueError, naming both real paths, when a path resolves through symlinks to a
 * place outside the repository root.
 */
#include "quorvel/core/state/inside_repository.hpp"

#include <string>
#include <system_error>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/path_text.hpp"

namespace quorvel::core::state {
namespace fs = std::filesystem;
namespace {

// Path elements are compared, not raw text, so "/repo2" is not inside "/repo": the element "repo2"
// differs from "repo".
bool is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the empty last element of a root with a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

void require_inside_repository(const fs::path& path, const fs::path& repo_root, std::string_view what) {
  std::error_code ec;
  // weakly_canonical resolves the existing prefix through symlinks and normalises the rest. A path
  // not yet created is therefore judged by its real parent.
  const fs::path root = fs::weakly_canonical(fs::absolute(repo_root, ec), ec);
  if (ec) throw_path_error(ec.value(), repo_root);
  const fs::path real = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) throw_path_error(ec.value(), path);
  if (is_within(real, root)) return;
  throw InvalidValueError(std::string(what) + " " + path_text(path) + " resolves to " + path_text(real) +
                          ", outside the repository " + path_text(root) +
                          "; a symlink inside the repository leads out of it");
}

}  // namespace quorvel::core::state

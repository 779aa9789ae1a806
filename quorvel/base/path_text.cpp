/*
 * Normalises a path's text for messages: it splits the native string at '/', drops empty and "."
 * parts, and rejoins the rest with single slashes. It keeps a leading "/" on an absolute path, and
 * an empty result prints as ".".
 */
#include "quorvel/base/path_text.hpp"

#include <string_view>
#include <vector>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/text.hpp"

namespace quorvel {

std::string path_text(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  const bool absolute = !raw.empty() && raw.front() == '/';
  std::string out = absolute ? "/" : "";
  std::size_t i = 0;
  bool first = true;
  // The loop runs to i == size so the last part is seen. For example, "./a//b/" yields "a" and
  // "b", giving "a/b", while "/" keeps only its leading "/".
  while (i <= raw.size()) {
    std::size_t j = raw.find('/', i);
    if (j == std::string::npos) j = raw.size();
    std::string_view part(raw.data() + i, j - i);
    if (!part.empty() && part != ".") {
      if (!first) out += '/';
      out += part;
      first = false;
    }
    i = j + 1;
  }
  if (out.empty()) return ".";
  return out;
}

std::filesystem::path clean_path(const std::filesystem::path& path) { return path_text(path); }

std::string quoted_path(const std::filesystem::path& path) { return "'" + path_text(path) + "'"; }

void throw_path_error(int error_code, const std::filesystem::path& path) {
  throw_errno(error_code, echo_quoted(path_text(path)));
}

}  // namespace quorvel

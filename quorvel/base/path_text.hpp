// The text form of a path as messages and context values show it: no "./" parts, no
// trailing "/", ".." kept, a relative path stays relative, "" and "." print as ".".
#pragma once

#include <filesystem>
#include <string>

namespace quorvel {

std::string path_text(const std::filesystem::path& path);

// The same normalisation, as a path.
std::filesystem::path clean_path(const std::filesystem::path& path);

// The path text in single quotes, as every message that names a path shows it: 'out/x'.
std::string quoted_path(const std::filesystem::path& path);

// Raises the file-system error of `error_code` for `path`: "[Errno N] <reason>: '<path text>'"
// (a long path cut inside its quotes, as echo_quoted does), a NotFoundError for ENOENT, else a
// FileSystemError.
[[noreturn]] void throw_path_error(int error_code, const std::filesystem::path& path);

}  // namespace quorvel

// The one reader of every file the tool reads: the state files, the configuration, the
// constitution, prompt fragments, documents and artifacts. A repository is outside input (git
// stores symlinks and any content), so a read is bounded in size, never blocks on a FIFO or a
// device, and refuses anything that is not a regular file once symlinks are followed. Beside
// it, the write loop that the file writers share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel {

// The limit of a read unless the caller gives a smaller one: the state files' limit, 10 MB.
inline constexpr std::uintmax_t MAX_READ_BYTES = 10ULL * 1024 * 1024;

// Reads the regular file at `path` (symlinks followed) whole. Opens without blocking and reads
// at most max_size + 1 bytes, so a file that grows past the limit meanwhile is refused as well.
// Raises NotFoundError when nothing is there, FileSystemError naming the path when it is a
// folder, a FIFO, a device or a socket, or cannot be read, and InvalidValueError
// "File too large: <path> (<size> MB). Maximum allowed: <limit> MB" over the limit.
std::string read_file(const std::filesystem::path& path, std::uintmax_t max_size = MAX_READ_BYTES);

// read_file, then checks that the text is UTF-8 (TextDecodingError naming the path).
std::string read_text_file(const std::filesystem::path& path, std::uintmax_t max_size = MAX_READ_BYTES);

// Writes all of `data` to the open descriptor `fd`, retrying after interruptions and short
// writes. False when a write fails; errno then tells why.
bool write_all(int fd, std::string_view data);

// Raises the "File too large" InvalidValueError above for a file of `size` bytes.
[[noreturn]] void throw_file_too_large(const std::filesystem::path& path, std::uintmax_t size, std::uintmax_t max_size);

}  // namespace quorvel

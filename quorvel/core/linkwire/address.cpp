// Where the daemon of a repository listens: the repository-root search and the address rule.
#include <nettle/sha2.h>

#include <array>
#include <cstdlib>
#include <system_error>

#include "quorvel/core/linkwire/linkwire.hpp"

namespace quorvel::core::linkwire {
namespace fs = std::filesystem;

namespace {

std::array<std::uint8_t, SHA256_DIGEST_SIZE> sha256(std::string_view text) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
  sha256_digest(&ctx, digest.size(), digest.data());
  return digest;
}

std::string hex(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    out += DIGITS[bytes[i] >> 4];
    out += DIGITS[bytes[i] & 0x0F];
  }
  return out;
}

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not a valid one.
std::size_t utf8_length(std::string_view text, std::size_t i, char32_t& code_point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code_point = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code_point = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code_point = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(i + k) & 0x3F);
  }
  return length;
}

// White space as the user-name rule counts it: the ASCII separators and the Unicode spaces.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_replaced(char32_t c) {
  switch (c) {
    case U'/':
    case U'\\':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
    case U'.':
      return true;
    default:
      return is_white_space(c);
  }
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

Platform current_platform() noexcept {
#if defined(_WIN32)
  return Platform::windows;
#else
  return Platform::posix;
#endif
}

std::string repo_hash(std::string_view resolved_root) {
  const auto digest = sha256(resolved_root);
  return hex(digest.data(), digest.size()).substr(0, 16);
}

std::string safe_user(const std::optional<std::string>& user, const std::optional<std::string>& username) {
  const std::string name = user ? *user : username ? *username : std::string("default");
  constexpr std::size_t MAX_CHARACTERS = 32;
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < name.size() && characters < MAX_CHARACTERS; ++characters) {
    char32_t code_point = 0;
    std::size_t length = utf8_length(name, i, code_point);
    if (length == 0) {
      // A byte that is no UTF-8 counts as one character of its own and is kept.
      out += name[i];
      i += 1;
      continue;
    }
    if (is_replaced(code_point)) {
      out += '_';
    } else {
      out.append(name, i, length);
    }
    i += length;
  }
  return out;
}

std::string daemon_address(std::string_view resolved_root, Platform platform, const std::optional<std::string>& user,
                           const std::optional<std::string>& username) {
  const std::string hash = repo_hash(resolved_root);
  if (platform == Platform::windows) {
    const auto digest = sha256("bramor-sondex-" + hash);
    const unsigned value = (static_cast<unsigned>(digest[0]) << 8) | digest[1];
    return "tcp://127.0.0.1:" + std::to_string(30000 + value % 7000);
  }
  return "/tmp/bramor-sondex-" + safe_user(user, username) + "-" + hash + ".sock";
}

std::string resolve_root_text(const fs::path& root) {
  // An empty path names the current directory, like "."; fs::absolute refuses it.
  std::string text = fs::weakly_canonical(fs::absolute(root.empty() ? fs::path(".") : root)).string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

fs::path MCPClient::_find_repo_root() {
  fs::path current = fs::current_path();
  while (current != current.parent_path()) {
    std::error_code ec;
    if (fs::exists(current / ".git", ec)) return current;
    current = current.parent_path();
  }
  return fs::current_path();
}

std::string MCPClient::_get_socket_path() const {
  return daemon_address(resolve_root_text(repo_root), current_platform(), environment("USER"), environment("USERNAME"));
}

}  // namespace quorvel::core::linkwire

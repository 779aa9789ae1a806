// Where the daemon of a repository listens: the repository-root search and the address rule.
#include <nettle/sha2.h>

#include <array>
#include <cstdlib>
#include <system_error>

#include "quorvel/base/text.hpp"
#include "quorvel/core/linkwire/linkwire.hpp"
#include "quorvel/core/utils/utils.hpp"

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
      return is_unicode_space(c);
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
    std::size_t length = decode_utf8(name, i, code_point);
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

// The daemon is addressed by the folder git would use, trusted or not: the owner rule of the
// tool's own root lookup is for what the tool reads from there, and the discovery passes that
// root anyway.
fs::path MCPClient::_find_repo_root() {
  const fs::path here = fs::current_path();
  return utils::nearest_git_folder(here).value_or(here);
}

std::string MCPClient::_get_socket_path() const {
  return daemon_address(resolve_root_text(repo_root), current_platform(), environment("USER"), environment("USERNAME"));
}

}  // namespace quorvel::core::linkwire

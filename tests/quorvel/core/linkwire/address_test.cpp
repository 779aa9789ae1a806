// The daemon address: repository-root search, hash, user part, both platforms' forms.
#include <cstdlib>
#include <fstream>
#include <optional>

#include "test_support.hpp"

namespace linkwire_test {
namespace {

using Env = std::optional<std::string>;

// On POSIX the address is a socket path under /tmp that joins the user part and the 16-digit
// repository hash. On Windows it is a loopback TCP port derived from the hash, so the same root
// always gives the same port.
TEST(DaemonAddress, WorkedExamplesOfBothPlatforms) {
  EXPECT_EQ(repo_hash("/work/project"), "65d80d2c48b3d23b");
  EXPECT_EQ(daemon_address("/work/project", Platform::posix, Env("dev"), Env()),
            "/tmp/bramor-sondex-dev-65d80d2c48b3d23b.sock");

  EXPECT_EQ(repo_hash("C:\\work\\project"), "a7cff3d3569558ea");
  // SHA-256 of "bramor-sondex-a7cff3d3569558ea" starts 98 8E: 39054 % 7000 + 30000.
  EXPECT_EQ(daemon_address("C:\\work\\project", Platform::windows, Env("dev"), Env()), "tcp://127.0.0.1:34054");
  // The user plays no part on Windows.
  EXPECT_EQ(daemon_address("C:\\work\\project", Platform::windows, Env(), Env("someone")), "tcp://127.0.0.1:34054");
}

TEST(DaemonAddress, WindowsPortsStayInTheirRange) {
  for (int i = 0; i < 200; ++i) {
    // Two hundred different roots test the range the port formula promises, from 30000 inclusive
    // to 37000 exclusive.
    const std::string address = daemon_address("C:\\repo" + std::to_string(i), Platform::windows, Env(), Env());
    const int port = std::stoi(address.substr(address.rfind(':') + 1));
    EXPECT_GE(port, 30000);
    EXPECT_LT(port, 37000);
  }
}

TEST(DaemonAddress, UserPartOfTheSocketPath) {
  struct Row {
    const char* name;
    Env user;
    Env username;
    std::string expected;
  };
  // Each replaced character becomes its own underscore with no merging ("a b  c" gives "a_b__c"),
  // and Unicode spaces are replaced too. USER is preferred even when empty, and "default" is used
  // only when both variables are unset. The cut counts characters: 20 + 15 + 2 = 37 characters are
  // cut to 20 x's and 12 e's.
  const std::vector<Row> rows = {
      {"full stop", Env("first.last"), Env(), "first_last"},
      {"blanks", Env("a b  c"), Env(), "a_b__c"},
      {"every replaced character", Env("/\\:*?\"<>|.\t\n"), Env(), "____________"},
      {"unicode white space", Env("a\u00a0b\u3000c"), Env(), "a_b_c"},
      {"USERNAME when USER unset", Env(), Env("win.user"), "win_user"},
      {"default when both unset", Env(), Env(), "default"},
      {"empty USER wins", Env(""), Env("other"), ""},
      {"cut to 32 characters", Env(std::string(40, 'x')), Env(), std::string(32, 'x')},
      {"characters not bytes", Env(std::string(20, 'x') + std::string(15, 'e') + "\u00e9\u00e9"), Env(),
       std::string(20, 'x') + std::string(12, 'e')},
      {"non-ascii kept", Env("j\u00f6rg"), Env(), "j\u00f6rg"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(safe_user(row.user, row.username), row.expected);
  }
  // An empty user leaves an empty segment between two hyphens.
  EXPECT_EQ(daemon_address("/r", Platform::posix, Env(""), Env()), "/tmp/bramor-sondex--" + repo_hash("/r") + ".sock");
  // Thirty-three characters are cut to thirty, keeping two of the three two-byte characters, so
  // the result is 34 bytes.
  EXPECT_EQ(safe_user(Env(std::string(30, 'x') + "\u00e9\u00e9\u00e9"), Env()), std::string(30, 'x') + "\u00e9\u00e9");
}

TEST(DaemonAddress, ResolvedRootGivesTheSameHashForEverySpelling) {
  TempDir temp;
  const fs::path repo = temp.path() / "repo";
  fs::create_directories(repo / "sub");
  fs::create_directory_symlink(repo, temp.path() / "link");
  ScopedCwd cwd(temp.path());

  const std::string canonical = repo.string();
  EXPECT_EQ(resolve_root_text("repo"), canonical);
  EXPECT_EQ(resolve_root_text("repo/sub/.."), canonical);
  EXPECT_EQ(resolve_root_text(repo / ""), canonical);
  EXPECT_EQ(resolve_root_text(temp.path() / "link"), canonical);
  // The path is resolved against the current folder, dot parts and a trailing separator are
  // dropped, and the link is followed. A folder that does not exist, cancelled by "..", still
  // resolves to the repository.
  EXPECT_EQ(resolve_root_text("missing/../repo/./"), canonical);
  // A missing last part is kept and appended to the resolved parent.
  EXPECT_EQ(resolve_root_text("repo/not-there"), canonical + "/not-there");
  // An empty root is the current directory, as "." is.
  EXPECT_EQ(resolve_root_text(""), temp.path().string());

  const std::string hash = repo_hash(canonical);
  EXPECT_EQ(hash.size(), 16u);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);

  // The client keeps a relative root as given, but its address is the canonical one's.
  const ScopedEnv user("USER", "dev");
  const MCPClient relative(fs::path("repo"));
  const MCPClient through_link(temp.path() / "link");
  EXPECT_EQ(relative.repo_root, fs::path("repo"));
  EXPECT_EQ(relative._socket_path, "/tmp/bramor-sondex-dev-" + hash + ".sock");
  // The relative root and the link both hash to the canonical folder, so the two clients share one
  // socket path.
  EXPECT_EQ(through_link._socket_path, relative._socket_path);
}

TEST(DaemonAddress, AddressIsFixedWhenTheClientIsBuilt) {
  std::optional<ScopedEnv> user(std::in_place, "USER", "before");
  const MCPClient client(fs::path("/work/project"));
  user.emplace("USER", "after");
  EXPECT_EQ(client._socket_path,
            "/tmp/bramor-sondex-before-" + repo_hash(resolve_root_text("/work/project")) + ".sock");
  user.emplace("USER", std::nullopt);
  std::optional<ScopedEnv> username(std::in_place, "USERNAME", "u.n");
  // A fresh client reads the variables again: with USER unset, USERNAME "u.n" becomes "u_n".
  EXPECT_EQ(MCPClient(fs::path("/work/project"))._get_socket_path(),
            "/tmp/bramor-sondex-u_n-" + repo_hash(resolve_root_text("/work/project")) + ".sock");
  username.emplace("USERNAME", std::nullopt);
  EXPECT_EQ(MCPClient(fs::path("/x"))._get_socket_path(), "/tmp/bramor-sondex-default-" + repo_hash("/x") + ".sock");
}

TEST(DaemonAddress, DaemonAtTheDerivedPathIsFound) {
  TempDir temp;
  fs::create_directory(temp.path() / ".git");
  // The daemon listens at the path a client derives for the temporary folder, which holds .git.
  auto daemon = FakeDaemon::unix_socket(MCPClient(temp.path())._socket_path);
  ScopedCwd cwd(temp.path());
  // Built with no root, this client finds the same root from the current folder, and so the same
  // socket.
  MCPClient client;
  EXPECT_EQ(client._socket_path, daemon->address());
  EXPECT_TRUE(run_sync(client.is_daemon_running()));
}

TEST(RepoRootSearch, FindsTheNearestFolderWithGit) {
  TempDir temp;
  const fs::path repo = temp.path() / "repo";
  fs::create_directories(repo / ".git");
  fs::create_directories(repo / "a" / "b");
  fs::create_directories(temp.path() / "worktree" / "deep");
  { std::ofstream(temp.path() / "worktree" / ".git") << "gitdir: elsewhere\n"; }
  fs::create_directories(temp.path() / "plain" / "x");

  {
    ScopedCwd cwd(repo / "a" / "b");
    EXPECT_EQ(MCPClient::_find_repo_root(), repo);
    EXPECT_EQ(MCPClient().repo_root, repo);
  }
  {
    ScopedCwd cwd(temp.path() / "worktree" / "deep");
    EXPECT_EQ(MCPClient::_find_repo_root(), temp.path() / "worktree");
  }
  {
    // Nothing above holds .git (the temporary folder is outside any repository).
    ScopedCwd cwd(temp.path() / "plain" / "x");
    // With no .git anywhere above, the search returns the starting folder itself.
    EXPECT_EQ(MCPClient::_find_repo_root(), temp.path() / "plain" / "x");
  }
  {
    // A given root is used unchanged, without search.
    ScopedCwd cwd(repo / "a");
    EXPECT_EQ(MCPClient(temp.path() / "plain").repo_root, temp.path() / "plain");
  }
}

TEST(Client, StartsWithItsDefaults) {
  const MCPClient client(fs::path("/r"));
  EXPECT_EQ(client._request_id, 0);
  EXPECT_EQ(client._file_limit, DEFAULT_FILE_LIMIT);
  EXPECT_EQ(client._symbol_limit, DEFAULT_SYMBOL_LIMIT);
  // The third constructor argument sets the symbol limit.
  EXPECT_EQ(MCPClient(fs::path("/r"), 7, 9)._symbol_limit, 9);
  EXPECT_EQ(HEADER_SIZE, 4u);
  // The header is a 4-byte big-endian unsigned integer, as the format string ">I" describes.
  EXPECT_EQ(HEADER_FORMAT, ">I");
  EXPECT_EQ(CONNECTION_TIMEOUT, 5.0);
  EXPECT_EQ(READ_WRITE_TIMEOUT, 30.0);
}

}  // namespace
}  // namespace linkwire_test

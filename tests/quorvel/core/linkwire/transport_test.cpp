// The transports: each failure row with its message, the reply framing, and the hardening
// (socket owner, peer credentials, announced lengths, broken pipes).
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>

#include "quorvel/base/errors.hpp"
#include "quorvel/core/linkwire/wire.hpp"
#include "test_support.hpp"
#include "testing/kit/sanitizer.hpp"

namespace linkwire_test {
namespace {

// Expected text of an MCPConnectionError when connecting fails: the address exactly as the client
// was given it, then the reason, which in most rows is the system's error text for the failed
// call.
std::string cannot_connect(const std::string& address, const std::string& reason) {
  return "Cannot connect to bramor-sondex daemon at " + address + ": " + reason;
}

// Expected text when connecting, or a later read or write, runs past the client's time limit;
// unlike cannot_connect it carries no reason.
std::string timed_out(const std::string& address) {
  return "Connection to bramor-sondex daemon timed out at " + address;
}

// A Unix socket file that nobody listens on.
int bound_unlistened_socket(const fs::path& path) {
  // Binding without listen() leaves a socket file on disk, so a connect finds the path but is
  // refused; the caller owns the returned descriptor and must close it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  // EXPECT rather than ASSERT because the function returns a value: a failed bind is recorded and
  // the test goes on.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// Each test gets a fresh temporary folder, and socket_path() names the same file throughout one
// test, so a client made before a daemon starts there reaches that daemon later.
class Transport : public ::testing::Test {
 protected:
  TempDir temp;
  std::string socket_path() const { return (temp.path() / "d.sock").string(); }
};

// Every block builds its own client, and all four fail before any request bytes are sent.
TEST_F(Transport, ConnectionFailuresBeforeTheExchange) {
  {
    SCOPED_TRACE("missing socket file");
    // No daemon has been started, so the path does not exist and the reason is the ENOENT text.
    MCPClient client = client_for(socket_path());
    EXPECT_EQ(error_text<MCPConnectionError>([&] { run_sync(client.call_tool("index_status")); }),
              cannot_connect(socket_path(), "No such file or directory"));
  }
  {
    SCOPED_TRACE("nobody listening on the socket");
    const int fd = bound_unlistened_socket(socket_path());
    MCPClient client = client_for(socket_path());
    EXPECT_EQ(error_text<MCPConnectionError>([&] { run_sync(client.call_tool("index_status")); }),
              cannot_connect(socket_path(), "Connection refused"));
    ::close(fd);
  }
  {
    SCOPED_TRACE("nobody listening on the port");
    // Starting a TCP daemon and destroying it leaves a port that was just free; the address is
    // copied first because the daemon object is gone when the client connects.
    auto daemon = FakeDaemon::tcp();
    const std::string address = daemon->address();
    daemon.reset();
    MCPClient client = client_for(address);
    EXPECT_EQ(error_text<MCPConnectionError>([&] { run_sync(client.call_tool("index_status")); }),
              cannot_connect(address, "Connection refused"));
  }
  {
    SCOPED_TRACE("connect does not finish in time");
    // With accept_connections off, the trace says the connect never finishes; the 0.2 second limit
    // makes the time-out arrive quickly.
    auto daemon = FakeDaemon::tcp(FixtureIndex::sample(), 0, {.accept_connections = false});
    MCPClient client = client_for(daemon->address(), 0.2);
    EXPECT_EQ(error_text<MCPConnectionError>([&] { run_sync(client.call_tool("index_status")); }),
              timed_out(daemon->address()));
  }
}

// The flag is checked before any connect for a Unix-socket address: connections() staying 0 proves
// the client gave up without reaching the daemon.
TEST_F(Transport, NoUnixSocketsMeansNoConnectionAttempt) {
  auto daemon = FakeDaemon::unix_socket(socket_path());
  MCPClient client = client_for(daemon->address());
  client._transport.unix_sockets_supported = false;
  EXPECT_EQ(error_text<MCPConnectionError>([&] { run_sync(client.call_tool("index_status")); }),
            "Unix sockets not supported on this platform. Expected TCP connection for Windows.");
  EXPECT_EQ(daemon->connections(), 0u);

  // The TCP path does not ask.
  auto tcp = FakeDaemon::tcp();
  // The same flag on a TCP address changes nothing, and the call is answered normally.
  MCPClient over_tcp = client_for(tcp->address());
  over_tcp._transport.unix_sockets_supported = false;
  EXPECT_EQ(run_sync(over_tcp.call_tool("index_status"))["status"], "ready");
}

TEST_F(Transport, TcpConnectsToTheLoopbackPortOfTheAddress) {
  auto daemon = FakeDaemon::tcp();
  // Only the part after the last colon is read as the port, and the host is not used:
  // "some.host:with:colons" still reaches the daemon on loopback.
  MCPClient client = client_for("tcp://some.host:with:colons:" + std::to_string(daemon->port()));
  EXPECT_EQ(run_sync(client.call_tool("index_status"))["status"], "ready");

  // A port with trailing non-digits, and one above 65535, fail as InvalidValueError when the call
  // is made, not as connection errors.
  for (const char* address : {"tcp://127.0.0.1:80x", "tcp://127.0.0.1:70000"}) {
    SCOPED_TRACE(address);
    MCPClient bad_port = client_for(address);
    EXPECT_THROW(run_sync(bad_port.call_tool("index_status")), quorvel::InvalidValueError);
  }
}

TEST_F(Transport, TimeLimitsOfTheOpenConnection) {
  auto daemon = FakeDaemon::unix_socket(socket_path());
  // The three stalls share one client with a 0.2 second limit, so each reuse also shows the
  // previous stalled connection did not block the next one.
  MCPClient client = client_for(daemon->address(), 0.2);
  {
    SCOPED_TRACE("no reply header");
    // The daemon takes the request but never sends a reply header, so the read-side limit must
    // fire.
    daemon->push(Reply::with_fault(Fault::stall));
    EXPECT_EQ(error_text<MCPConnectionError>([&] { run_sync(client.call_tool("index_status")); }),
              timed_out(daemon->address()));
  }
  {
    SCOPED_TRACE("the request is never taken (drain)");
    daemon->push(Reply::with_fault(Fault::stall_before_read));
    // 8 << 20 is 8,388,608 bytes. The request is far larger than what fits in flight while the
    // daemon never reads, so the write blocks and the write-side limit must fire.
    const Json big{{"pattern", std::string(8 << 20, 'x')}};
    EXPECT_EQ(error_text<MCPConnectionError>([&] { run_sync(client.call_tool("list_files", big)); }),
              timed_out(daemon->address()));
  }
  {
    SCOPED_TRACE("the reply body stops half-way");
    daemon->push(Reply::with_fault(Fault::stall_in_body));
    EXPECT_EQ(error_text<MCPConnectionError>([&] { run_sync(client.call_tool("index_status")); }),
              timed_out(daemon->address()));
  }
  // The stalled connections were closed: the daemon, serving one at a time, answers again.
  client._transport.read_write_timeout = 5.0;
  // Raising the limit back to 5 seconds and getting "ready" shows the daemon, which serves one
  // connection at a time, was freed by the client closing each stalled socket.
  EXPECT_EQ(run_sync(client.call_tool("index_status"))["status"], "ready");
}

TEST_F(Transport, RepliesThatEndEarlyOrDoNotDecode) {
  auto daemon = FakeDaemon::unix_socket(socket_path());
  MCPClient client = client_for(daemon->address());
  // One shared call; each block queues the reply fault the daemon uses for the next request.
  const auto call = [&] { run_sync(client.call_tool("index_status")); };
  {
    SCOPED_TRACE("closed without answering");
    daemon->push(Reply::with_fault(Fault::close_early));
    // The 4 expected bytes are the length header: the daemon closed before sending any of it.
    EXPECT_EQ(error_text<IncompleteReadError>(call), "Reply ended early: 0 bytes read on a total of 4 expected bytes");
  }
  {
    SCOPED_TRACE("frame cut short");
    daemon->push(Reply::with_fault(Fault::cut_frame));
    EXPECT_THROW(call(), IncompleteReadError);
  }
  {
    SCOPED_TRACE("invalid UTF-8");
    daemon->push(Reply::with_fault(Fault::invalid_utf8));
    EXPECT_THROW(call(), quorvel::TextDecodingError);
  }
  {
    SCOPED_TRACE("invalid JSON");
    daemon->push(Reply::with_fault(Fault::invalid_json));
    EXPECT_THROW(call(), quorvel::JsonSyntaxError);
  }
  {
    SCOPED_TRACE("length 0");
    // A zero-length body is empty text, which fails as JSON syntax rather than as an early end of
    // the reply.
    daemon->push(Reply::raw_body(""));
    EXPECT_THROW(call(), quorvel::JsonSyntaxError);
  }
  // None of these is a client error: they would otherwise be taken for an absent daemon.
  daemon->push(Reply::with_fault(Fault::close_early));
  try {
    call();
  } catch (const MCPClientError&) {
    ADD_FAILURE() << "an end of stream must not be a client error";
  } catch (const std::exception&) {
  }
}

// Before the depth limit, a reply this deep was parsed whole and then overflowed the stack of
// the printer of the error message; a number beyond a double escaped as the library's exception.
TEST_F(Transport, RepliesNestedTooDeepOrWithNumbersBeyondADoubleAreNotJson) {
  auto daemon = FakeDaemon::unix_socket(socket_path());
  MCPClient client = client_for(daemon->address());
  // 50,000 open brackets followed by 50,000 closing ones, far beyond the 512-level limit named in
  // too_deep.
  const std::string deep = std::string(50'000, '[') + std::string(50'000, ']');
  // Prefix of a tools/call result whose text content is parsed as JSON in turn; each row closes it
  // with "}]}}", so both the outer reply and the inner tool text are exercised.
  const std::string tool_text = R"({"jsonrpc": "2.0", "id": 1, "result": {"content": [{"type": "text", "text": )";
  struct Row {
    const char* name;
    std::string body;
    std::string message;
  };
  const std::string too_deep = "JSON nested deeper than 512 levels of arrays and objects";
  const Row rows[] = {
      {"reply nested 50,000 deep", R"({"jsonrpc": "2.0", "id": 1, "error": )" + deep + "}", too_deep},
      {"reply with 1e400", R"({"jsonrpc": "2.0", "id": 1, "result": 1e400})", "number overflow parsing '1e400'"},
      {"tool text nested 50,000 deep", tool_text + quorvel::json_quote(deep) + "}]}}", too_deep},
      {"tool text with 1e400", tool_text + R"("[1e400]"}]}})", "number overflow parsing '1e400'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    daemon->push(Reply::raw_body(row.body));
    // find() rather than equality, because the message may carry more text around the expected
    // phrase.
    const std::string what = error_text<quorvel::JsonSyntaxError>([&] { run_sync(client.call_tool("index_status")); });
    EXPECT_NE(what.find(row.message), std::string::npos) << what;
  }
  // is_daemon_running must let the syntax error through rather than answer false, since false is
  // its answer for an absent daemon.
  daemon->push(Reply::raw_body(R"({"jsonrpc": "2.0", "id": 1, "error": )" + deep + "}"));
  EXPECT_THROW(run_sync(client.is_daemon_running()), quorvel::JsonSyntaxError) << "not taken for an absent daemon";
}

// Bytes of address space this process uses now.
std::size_t address_space_in_use() {
  // The first field of /proc/self/statm is the total program size in pages; multiplying by the
  // page size gives bytes.
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A length under the limit is read as it arrives, never set aside up front: 60 MiB announced,
// 10 bytes sent, then the connection closed, in a child whose address space has room for far
// less than 60 MiB. Reserving the announced length would run out of memory there.
TEST_F(Transport, AnnouncedLengthIsNeverAllocatedUpFront) {
  if (quorvel::testing::UNDER_SANITIZER) GTEST_SKIP() << "an address-space limit starves the sanitizer's own mappings";
  // 60 << 20 is 62,914,560 bytes. It must stay under MAX_REPLY_BYTES, or the call would fail on
  // the length check instead of reading.
  constexpr std::size_t ANNOUNCED = std::size_t{60} << 20;
  static_assert(ANNOUNCED < MAX_REPLY_BYTES);
  const auto header = encode_header(static_cast<std::uint32_t>(ANNOUNCED));
  Reply short_body;
  // The header announces the full 60 MiB, but only 10 body bytes follow before the daemon closes.
  short_body.frame = std::string(header.data(), header.size()) + "0123456789";
  auto daemon = FakeDaemon::unix_socket(socket_path());
  daemon->push(short_body);
  MCPClient client = client_for(daemon->address());
  // The address-space limit is set only in a forked child so the test process keeps its own; the
  // child reports through its exit status, since its assertions would not reach the parent.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child gets room for what it already uses plus a third of 60 MiB, about 20 MiB: enough to
    // read 10 bytes, too little for a 60 MiB reservation. Exit code 3 marks a failed setrlimit.
    const rlim_t room = address_space_in_use() + (ANNOUNCED / 3);
    const rlimit limit{room, room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    try {
      // Every outcome ends in _exit, so the child never returns into the test runner.
      run_sync(client.call_tool("index_status"));
      ::_exit(4);
    } catch (const IncompleteReadError& e) {
      const bool as_expected =
          e.what() == "Reply ended early: 10 bytes read on a total of " + std::to_string(ANNOUNCED) + " expected bytes";
      if (!as_expected) std::fprintf(stderr, "IncompleteReadError: %s\n", e.what());
      ::_exit(as_expected ? 0 : 5);
    } catch (const std::bad_alloc&) {
      ::_exit(2);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      ::_exit(6);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal, for example on running out of memory, shows up here rather than as
  // an exit code.
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the announced length was allocated; 5: another IncompleteReadError text; "
                                       "4: no error; 6: another error (its text on standard error)";
}

// A length over the limit fails the call before any of the body is read: each frame below sends
// only its header and closes, so reading on would end in an IncompleteReadError instead.
TEST_F(Transport, ReplyLongerThanTheLimitIsRefusedBeforeItsBody) {
  auto daemon = FakeDaemon::unix_socket(socket_path());
  MCPClient client = client_for(daemon->address());
  const auto header_only = [](std::uint64_t length) {
    // The cast is safe for every row: 67,108,865 and 70,000,000 both fit in 32 bits.
    const auto header = encode_header(static_cast<std::uint32_t>(length));
    Reply reply;
    reply.frame = std::string(header.data(), header.size());
    return reply;
  };
  struct Row {
    const char* name;
    Reply reply;
    const char* message;
  };
  const Row rows[] = {
      {"one byte over", header_only(MAX_REPLY_BYTES + 1),
       "Reply of bramor-sondex daemon too large: 67108865 bytes (limit 64 MiB)"},
      {"70 MB", header_only(70'000'000), "Reply of bramor-sondex daemon too large: 70000000 bytes (limit 64 MiB)"},
      {"4 GB announced, its body streaming", Reply::with_fault(Fault::huge_length),
       "Reply of bramor-sondex daemon too large: 4294967295 bytes (limit 64 MiB)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    daemon->push(row.reply);
    EXPECT_EQ(error_text<MCPClientError>([&] { run_sync(client.call_tool("index_status")); }), row.message);
  }
  // Exactly the limit is still read whole.
  daemon->push(Reply::raw_body('"' + std::string(MAX_REPLY_BYTES - 2, 'y') + '"'));
  // _send_request returns the parsed body itself, with no tool-result unwrapping, so the string
  // comes back directly.
  EXPECT_EQ(run_sync(client._send_request(Json{{"id", 1}})).get_ref<const std::string&>().size(), MAX_REPLY_BYTES - 2);
}

TEST_F(Transport, ReplyBodyIsReturnedAsParsedWhateverItsSize) {
  auto daemon = FakeDaemon::unix_socket(socket_path());
  MCPClient client = client_for(daemon->address());
  // The body is returned as whatever JSON it holds, here an array rather than a map.
  daemon->push(Reply::raw_body("[1, \"two\"]"));
  EXPECT_EQ(run_sync(client._send_request(Json{{"id", 1}})), Json::array({1, "two"}));

  // 6 << 20 is 6,291,456 bytes, checking that a multi-megabyte body comes back whole.
  const std::string large(6 << 20, 'y');
  daemon->push(Reply::raw(Json{{"big", large}}));
  EXPECT_EQ(run_sync(client._send_request(Json{{"id", 2}}))["big"].get<std::string>().size(), large.size());
}

TEST_F(Transport, WritingToAClosedSocketIsAConnectionErrorNotSigpipe) {
  // Restores the default SIGPIPE action, which ends the process on a write to a closed socket, so
  // the test only passes if the client keeps that write from raising the signal.
  ASSERT_NE(::signal(SIGPIPE, SIG_DFL), SIG_ERR);
  auto daemon = FakeDaemon::unix_socket(socket_path());
  // The daemon closes right after accepting. Depending on timing, writing the 8 MiB request then
  // fails with either a broken pipe or a reset.
  daemon->push(Reply::with_fault(Fault::close_on_accept));
  MCPClient client = client_for(daemon->address(), 5.0);
  const Json big{{"pattern", std::string(8 << 20, 'x')}};
  const std::string message = error_text<MCPConnectionError>([&] { run_sync(client.call_tool("list_files", big)); });
  EXPECT_TRUE(message == cannot_connect(socket_path(), "Broken pipe") ||
              message == cannot_connect(socket_path(), "Connection reset by peer"))
      << message;
}

// The error code of the failure an MCPConnectionError wraps.
template <class Call>
std::error_code cause_of(Call&& call) {
  // rethrow_if_nested rethrows only when the error carries a nested exception. Every path that
  // finds no system_error cause records a failure and returns an empty error_code.
  try {
    call();
  } catch (const MCPConnectionError& error) {
    try {
      std::rethrow_if_nested(error);
    } catch (const std::system_error& cause) {
      return cause.code();
    } catch (...) {
      ADD_FAILURE() << "cause is no system error";
      return {};
    }
    ADD_FAILURE() << "no cause";
    return {};
  }
  ADD_FAILURE() << "no connection error";
  return {};
}

TEST_F(Transport, ConnectionErrorsKeepTheirCause) {
  MCPClient client = client_for(socket_path());
  // The same path is used again below: first with no daemon (ENOENT), then with one listening
  // there.
  EXPECT_EQ(cause_of([&] { run_sync(client.call_tool("index_status")); }).value(), ENOENT);

  auto daemon = FakeDaemon::unix_socket(socket_path());
  client._transport.read_write_timeout = 0.2;
  daemon->push(Reply::with_fault(Fault::stall));
  // Comparing against std::errc uses the error_condition equivalence, so the check does not depend
  // on which error category carries the time-out.
  EXPECT_EQ(cause_of([&] { run_sync(client.call_tool("index_status")); }), std::errc::timed_out);
}

// The ownership tests need a socket of another user: only root can make one.
TEST_F(Transport, SocketOwnedByAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the socket to another user";
  auto daemon = FakeDaemon::unix_socket(socket_path());
  // The socket file is handed to another uid. connections() staying 0 shows the owner is checked
  // before any connect.
  ASSERT_EQ(::chown(socket_path().c_str(), 12345, 12345), 0);
  MCPClient client = client_for(daemon->address());
  EXPECT_EQ(error_text<MCPConnectionError>([&] { run_sync(client.call_tool("index_status")); }),
            cannot_connect(socket_path(), "socket is owned by uid 12345, not by the current user (uid 0)"));
  // Unlike the syntax errors above, this refusal counts as "not running".
  EXPECT_FALSE(run_sync(client.is_daemon_running()));
  EXPECT_EQ(daemon->connections(), 0u);
}

TEST_F(Transport, DaemonRunningAsAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the peer as another user";
  // The socket file is ours, but the process that listens on it is not.
  const int listener = bound_unlistened_socket(socket_path());
  // The byte on this pipe tells the parent the child is listening; without it, the connect could
  // be refused before the listen.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresuid(65534, 65534, 65534) != 0 || ::listen(listener, 4) != 0) ::_exit(1);
    [[maybe_unused]] auto written = ::write(ready[1], "x", 1);
    // The child accepts and closes forever; only the SIGKILL below ends it.
    while (true) {
      const int connection = ::accept(listener, nullptr, nullptr);
      if (connection >= 0) ::close(connection);
    }
  }
  ::close(listener);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  MCPClient client = client_for(socket_path());
  EXPECT_EQ(error_text<MCPConnectionError>([&] { run_sync(client.call_tool("index_status")); }),
            cannot_connect(socket_path(), "daemon runs as uid 65534, not as the current user (uid 0)"));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace linkwire_test

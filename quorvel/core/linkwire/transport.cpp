// The two transports of the daemon client and the mapping of their failures.
// Each step (connect, drain, header, body) runs under a watchdog timer of its own: when the
// timer fires first it closes the socket, which aborts the pending operation, and the step
// reports a time-out. Closing the socket there also keeps a stuck peer from holding us.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <system_error>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/linkwire/linkwire.hpp"
#include "quorvel/core/linkwire/wire.hpp"

namespace quorvel::core::linkwire {
namespace {

constexpr auto as_tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

// Largest piece of a reply body read in one go: the announced length only bounds the loop,
// memory grows with what actually arrives.
constexpr std::size_t READ_CHUNK = 64 * 1024;

// Raised inside a transport when a step's watchdog fired; _send_request maps it and keeps it
// as the cause of the connection error, as it does for an operating-system failure.
struct StepTimedOut : std::system_error {
  StepTimedOut() : std::system_error(std::make_error_code(std::errc::timed_out), "step time limit ran out") {}
};

template <class Protocol>
struct Connection {
  explicit Connection(const asio::any_io_executor& executor) : socket(executor), timer(executor) {}
  typename Protocol::socket socket;
  asio::steady_timer timer;
  std::uint64_t generation = 0;  // guards against a watchdog that fires after its step ended
  bool timed_out = false;

  void close() {
    std::error_code ignored;
    socket.close(ignored);
  }
};

template <class Protocol>
void arm(const std::shared_ptr<Connection<Protocol>>& connection, double seconds) {
  const auto generation = ++connection->generation;
  connection->timed_out = false;
  connection->timer.expires_after(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
  connection->timer.async_wait([connection, generation](std::error_code ec) {
    if (ec || generation != connection->generation) return;
    connection->timed_out = true;
    connection->close();
  });
}

template <class Protocol>
void disarm(const std::shared_ptr<Connection<Protocol>>& connection) {
  ++connection->generation;
  connection->timer.cancel();
}

template <class Protocol>
[[noreturn]] void fail_step(const std::shared_ptr<Connection<Protocol>>& connection, std::error_code ec) {
  if (connection->timed_out) throw StepTimedOut{};
  throw std::system_error(ec);
}

[[noreturn]] void throw_reply_too_large(std::size_t length, std::size_t limit) {
  throw MCPClientError("Reply of bramor-sondex daemon too large: " + std::to_string(length) + " bytes (limit " +
                       std::to_string(limit >> 20) + " MiB)");
}

// Steps after the connection is open: write the frame, wait for the drain, read the reply
// frame. The connection is closed on every path out.
template <class Protocol>
asio::awaitable<Json> exchange(std::shared_ptr<Connection<Protocol>> connection, Json request,
                               TransportSettings settings) {
  try {
    const std::string body = write_one_line_json(request);
    if (body.size() > 0xFFFFFFFFu) throw InvalidValueError("Request too large for one frame");
    const auto header = encode_header(static_cast<std::uint32_t>(body.size()));
    std::string frame(header.data(), header.size());
    frame += body;

    arm(connection, settings.read_write_timeout);
    auto [write_ec, written] = co_await asio::async_write(connection->socket, asio::buffer(frame), as_tuple_awaitable);
    disarm(connection);
    if (write_ec) fail_step(connection, write_ec);

    char reply_header[HEADER_SIZE];
    arm(connection, settings.read_write_timeout);
    auto [header_ec, header_read] =
        co_await asio::async_read(connection->socket, asio::buffer(reply_header, HEADER_SIZE), as_tuple_awaitable);
    disarm(connection);
    if (header_ec == asio::error::eof) throw IncompleteReadError(header_read, HEADER_SIZE);
    if (header_ec) fail_step(connection, header_ec);

    const std::size_t length = decode_header(reply_header);
    if (length > settings.max_reply_bytes) throw_reply_too_large(length, settings.max_reply_bytes);
    std::string reply;
    arm(connection, settings.read_write_timeout);
    while (reply.size() < length) {
      const std::size_t before = reply.size();
      reply.resize(before + std::min(READ_CHUNK, length - before));
      auto [read_ec, got] = co_await connection->socket.async_read_some(
          asio::buffer(reply.data() + before, reply.size() - before), as_tuple_awaitable);
      reply.resize(before + got);
      if (read_ec == asio::error::eof) {
        disarm(connection);
        throw IncompleteReadError(reply.size(), length);
      }
      if (read_ec) {
        disarm(connection);
        fail_step(connection, read_ec);
      }
    }
    disarm(connection);
    connection->close();
    co_return parse_reply_body(reply);
  } catch (...) {
    connection->close();
    throw;
  }
}

template <class Protocol>
asio::awaitable<void> connect(const std::shared_ptr<Connection<Protocol>>& connection,
                              typename Protocol::endpoint endpoint, double seconds) {
  arm(connection, seconds);
  auto [ec] = co_await connection->socket.async_connect(endpoint, as_tuple_awaitable);
  disarm(connection);
  if (ec) {
    connection->close();
    fail_step(connection, ec);
  }
}

std::string cannot_connect(const std::string& address, const std::string& reason) {
  return "Cannot connect to bramor-sondex daemon at " + address + ": " + reason;
}

// The socket sits at a predictable path in a shared folder: talk only to one that the
// current user owns.
void check_socket_owner(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return;  // connecting reports the missing file
  const uid_t me = ::geteuid();
  if (info.st_uid != me) {
    throw MCPConnectionError(cannot_connect(path, "socket is owned by uid " + std::to_string(info.st_uid) +
                                                      ", not by the current user (uid " + std::to_string(me) + ")"));
  }
}

// And only to a daemon process that runs as the current user, where the platform tells.
void check_peer(int fd, const std::string& path) {
#if defined(SO_PEERCRED)
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    throw std::system_error(errno, std::generic_category());
  }
  const uid_t peer = credentials.uid;
#elif defined(__APPLE__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
  uid_t peer = 0;
  gid_t group = 0;
  if (::getpeereid(fd, &peer, &group) != 0) throw std::system_error(errno, std::generic_category());
#else
  (void)fd;
  (void)path;
  return;
#endif
#if defined(SO_PEERCRED) || defined(__APPLE__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
  const uid_t me = ::geteuid();
  if (peer != me) {
    throw MCPConnectionError(cannot_connect(path, "daemon runs as uid " + std::to_string(peer) +
                                                      ", not as the current user (uid " + std::to_string(me) + ")"));
  }
#endif
}

// asio reports operating-system errors in its own category, which compares unequal to the
// portable conditions: test the number as well.
bool is_os_timeout(const std::error_code& ec) {
  return ec == std::errc::timed_out ||
         (ec.value() == ETIMEDOUT &&
          (ec.category() == asio::error::get_system_category() || ec.category() == std::system_category()));
}

std::uint16_t port_of(const std::string& address) {
  const std::string text = address.substr(address.rfind(':') + 1);
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(text) > 65535) {
    throw InvalidValueError("Invalid port in daemon address: " + py_repr(std::string_view(text)));
  }
  return static_cast<std::uint16_t>(std::stoul(text));
}

}  // namespace

asio::awaitable<Json> MCPClient::_send_request(Json request) {
  const std::string address = _socket_path;
  try {
    if (starts_with(address, "tcp://")) co_return co_await _send_tcp(std::move(request));
    co_return co_await _send_unix(std::move(request));
  } catch (const StepTimedOut&) {
    std::throw_with_nested(MCPConnectionError("Connection to bramor-sondex daemon timed out at " + address));
  } catch (const std::system_error& error) {
    if (is_os_timeout(error.code())) {
      std::throw_with_nested(MCPConnectionError("Connection to bramor-sondex daemon timed out at " + address));
    }
    std::throw_with_nested(MCPConnectionError(cannot_connect(address, error.code().message())));
  }
}

asio::awaitable<Json> MCPClient::_send_unix(Json request) {
  if (!_transport.unix_sockets_supported) {
    throw MCPConnectionError("Unix sockets not supported on this platform. Expected TCP connection for Windows.");
  }
  const std::string path = _socket_path;
  check_socket_owner(path);
  using Protocol = asio::local::stream_protocol;
  auto connection = std::make_shared<Connection<Protocol>>(co_await asio::this_coro::executor);
  co_await connect(connection, Protocol::endpoint(path), _transport.connect_timeout);
  try {
    check_peer(connection->socket.native_handle(), path);
  } catch (...) {
    connection->close();
    throw;
  }
  co_return co_await exchange(connection, std::move(request), _transport);
}

asio::awaitable<Json> MCPClient::_send_tcp(Json request) {
  const std::uint16_t port = port_of(_socket_path);
  using Protocol = asio::ip::tcp;
  auto connection = std::make_shared<Connection<Protocol>>(co_await asio::this_coro::executor);
  co_await connect(connection, Protocol::endpoint(asio::ip::address_v4::loopback(), port), _transport.connect_timeout);
  co_return co_await exchange(connection, std::move(request), _transport);
}

}  // namespace quorvel::core::linkwire

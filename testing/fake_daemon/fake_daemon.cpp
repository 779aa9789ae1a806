/*
 * Runs one background thread that accepts connections one at a time, reads a single
 * length-prefixed request from each, records it, and answers from the front of a scripted queue, a
 * handler, or the fixture index. The factories open the listening socket and pass it to the
 * private constructor, which opens a wake pipe and starts the thread. The destructor writes a byte
 * to that pipe so that every poll in run, read_exact and wait_until_hung_up returns, then joins
 * the thread. The mutex guards the script, handler, index, counters and recorded requests, because
 * tests read and change them from their own thread while serve runs.
 */
#include "testing/fake_daemon/fake_daemon.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace quorvel::testing {
namespace {

// errno is read when the exception is built, so callers that close a descriptor first must restore
// errno before calling this.
[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), "fake daemon: " + what);
}

// Loops because send may write only part of the data; MSG_NOSIGNAL turns a write to a closed peer
// into an error return instead of a SIGPIPE that would end the test process.
void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return;  // the client went away; nothing to tell
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Decodes the 4-byte big-endian header: the bytes 00 00 01 02 give (1 << 8) | 2 = 258.
std::uint32_t read_length(const char* bytes) {
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[i]);
  return length;
}

}  // namespace

std::string make_frame(const std::string& body) {
  const auto length = static_cast<std::uint32_t>(body.size());
  std::string frame;
  frame.reserve(4 + body.size());
  // The inverse of read_length, most significant byte first: a 258-byte body gets the header bytes
  // 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>((length >> shift) & 0xFF);
  frame += body;
  return frame;
}

Json tool_reply(const Json& request, const Json& answer) {
  Json reply = Json::object();
  reply["jsonrpc"] = "2.0";
  // The id is copied so the client can match the reply to its request; a request that is not a
  // map, or has no id, gets a null id.
  reply["id"] = request.is_object() && request.contains("id") ? request["id"] : Json();
  Json item = Json::object();
  item["type"] = "text";
  item["text"] = answer.dump();
  reply["result"] = Json{{"content", Json::array({item})}};
  return reply;
}

Reply Reply::with_fault(Fault fault) {
  Reply reply;
  reply.fault = fault;
  return reply;
}

Reply Reply::answer(const Json& answer) {
  Reply reply;
  reply.tool_answer = answer;
  return reply;
}

Reply Reply::tool_error(const std::string& text) {
  Json item = Json::object();
  item["type"] = "text";
  item["text"] = text;
  Json result = Json::object();
  result["isError"] = true;
  result["content"] = Json::array({item});
  // The id 0 does not reach the client: the map has a "jsonrpc" member, so answer_body overwrites
  // it with the request's id.
  return raw(Json{{"jsonrpc", "2.0"}, {"id", 0}, {"result", result}});
}

Reply Reply::rpc_error(const Json& error) { return raw(Json{{"jsonrpc", "2.0"}, {"id", 0}, {"error", error}}); }

Reply Reply::raw(const Json& response) {
  Reply reply;
  reply.response = response;
  return reply;
}

Reply Reply::raw_body(std::string body) {
  Reply reply;
  reply.body = std::move(body);
  return reply;
}

std::unique_ptr<FakeDaemon> FakeDaemon::unix_socket(const std::filesystem::path& path, FixtureIndex index,
                                                    Options options) {
  const std::string text = path.string();
  sockaddr_un address{};
  // sun_path must also hold the terminating NUL, so a path of exactly sizeof sun_path characters
  // is rejected; the memcpy then copies that NUL too.
  if (text.size() >= sizeof address.sun_path) throw std::invalid_argument("socket path too long: " + text);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  ::unlink(text.c_str());
  // Any file left at the path was removed just above, because bind refuses a path that already
  // exists.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  // With accept_connections false the backlog is 0 and run never polls this socket, so no
  // connection is ever accepted.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, options.accept_connections ? 16 : 0) != 0) {
    // errno is saved across close because close may overwrite it and fail builds its message from
    // errno.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    fail("bind/listen " + text);
  }
  auto daemon = std::unique_ptr<FakeDaemon>(new FakeDaemon(fd, text, path, 0, std::move(index), options));
  struct stat info {};
  // The inode lets the destructor remove the path only while it still names this socket, not a
  // file that replaced it later.
  if (::stat(text.c_str(), &info) == 0) daemon->socket_inode_ = info.st_ino;
  return daemon;
}

std::unique_ptr<FakeDaemon> FakeDaemon::tcp(FixtureIndex index, std::uint16_t port, Options options) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t size = sizeof address;
  // getsockname writes back the port the kernel picked when port is 0, so address_ and port_
  // report the real one.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, options.accept_connections ? 16 : 0) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    fail("bind/listen tcp");
  }
  const std::uint16_t bound = ntohs(address.sin_port);
  auto daemon = std::unique_ptr<FakeDaemon>(
      new FakeDaemon(fd, "tcp://127.0.0.1:" + std::to_string(bound), {}, bound, std::move(index), options));
  if (!options.accept_connections) {
    // One connection waits in the backlog of 0; further connects then hang.
    daemon->filler_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(daemon->filler_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  return daemon;
}

FakeDaemon::FakeDaemon(int listen_fd, std::string address, std::filesystem::path socket_path, std::uint16_t port,
                       FixtureIndex index, Options options)
    : listen_fd_(listen_fd),
      address_(std::move(address)),
      socket_path_(std::move(socket_path)),
      port_(port),
      options_(options),
      index_(std::move(index)) {
  // The pipe exists before the thread starts, since run polls its read end from the first
  // iteration.
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) fail("pipe");
  wake_read_ = pipe_fds[0];
  wake_write_ = pipe_fds[1];
  // The thread captures this, so the object must never move; the factories hand it out behind
  // unique_ptr and copying is deleted.
  thread_ = std::thread([this] { run(); });
}

FakeDaemon::~FakeDaemon() {
  const char byte = 1;
  // Nothing ever reads the byte, so the read end stays readable, and every later poll, including
  // those nested in serve, sees it and returns.
  [[maybe_unused]] auto ignored = ::write(wake_write_, &byte, 1);
  // Joining before closing descriptors keeps the thread from polling or accepting on a descriptor
  // that is closed or already reused.
  thread_.join();
  ::close(listen_fd_);
  if (filler_fd_ >= 0) ::close(filler_fd_);
  ::close(wake_read_);
  ::close(wake_write_);
  struct stat info {};
  if (!socket_path_.empty() && ::stat(socket_path_.c_str(), &info) == 0 && info.st_ino == socket_inode_) {
    ::unlink(socket_path_.c_str());
  }
}

std::string FakeDaemon::address() const { return address_; }

// serve takes one reply per accepted connection, in the order they were pushed.
void FakeDaemon::push(Reply reply) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(reply));
}

void FakeDaemon::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void FakeDaemon::set_index(FixtureIndex index) {
  std::lock_guard lock(mutex_);
  index_ = std::move(index);
}

// Returns a copy taken under the lock, so the test can read it while the thread keeps recording.
std::vector<Json> FakeDaemon::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeDaemon::raw_requests() const {
  std::lock_guard lock(mutex_);
  return raw_requests_;
}

std::size_t FakeDaemon::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

void FakeDaemon::run() {
  while (true) {
    pollfd fds[2] = {{wake_read_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    // When accept_connections is false, only the wake pipe is polled.
    const nfds_t count = options_.accept_connections ? 2 : 1;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the wake pipe, readable or error, stops the loop.
    if (fds[0].revents != 0) return;
    if (count == 2 && (fds[1].revents & POLLIN) != 0) {
      const int connection = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // Connections are served inline, so a stalled one holds up all the others until the client
      // hangs up or the daemon stops.
      serve(connection);
      ::close(connection);
    }
  }
}

// Reads exactly `size` bytes; false when the client hung up or the daemon is stopping.
bool FakeDaemon::read_exact(int fd, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    pollfd fds[2] = {{wake_read_, POLLIN, 0}, {fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[0].revents != 0) return false;
    // recv returning 0 means the client closed its end, which counts as hanging up.
    const ssize_t got = ::recv(fd, data + done, size - done, 0);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Discards whatever the client sends and returns on end of stream, on a recv error other than
// EINTR, or on the wake pipe.
void FakeDaemon::wait_until_hung_up(int fd) {
  char sink[4096];
  while (true) {
    pollfd fds[2] = {{wake_read_, POLLIN, 0}, {fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
    if (got == 0 || (got < 0 && errno != EINTR)) return;
  }
}

// Precedence: raw body, then response value, then tool answer, then handler, then fixture; the id
// is read first for the response and unknown-tool paths.
std::string FakeDaemon::answer_body(const Reply& reply, const Json& request) {
  const Json id = request.is_object() && request.contains("id") ? request["id"] : Json();
  if (reply.body) return *reply.body;
  if (reply.response) {
    Json response = *reply.response;
    // Only maps carrying "jsonrpc" get the request's id; any other value is sent unchanged.
    if (response.is_object() && response.contains("jsonrpc")) response["id"] = id;
    return response.dump();
  }
  if (reply.tool_answer) return tool_reply(request, *reply.tool_answer).dump();
  // The handler is copied under the lock and called after releasing it, so a set_handler call from
  // the test thread cannot replace it mid-call.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (handler) {
    if (auto body = handler(request)) return std::move(*body);
  }
  // The lock is held through fixture_answer so that set_index cannot swap the index while it is
  // being read.
  std::lock_guard lock(mutex_);
  const std::string tool = request.is_object() && request.contains("params") && request["params"].is_object() &&
                                   request["params"].contains("name")
                               ? request["params"]["name"].get<std::string>()
                               : std::string();
  // index_status is answered from the status although it is in neither map; any other name must be
  // a key of lists or answers.
  if (tool.empty() || (!index_.lists.count(tool) && !index_.answers.count(tool) && tool != "index_status")) {
    Json item = Json::object();
    item["type"] = "text";
    item["text"] = "Unknown tool: " + tool;
    Json result = Json::object();
    result["isError"] = true;
    result["content"] = Json::array({item});
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}.dump();
  }
  return tool_reply(request, fixture_answer(index_, request)).dump();
}

void FakeDaemon::serve(int connection) {
  // With an empty script this default reply (fault none, nothing set) sends the request to the
  // handler or the fixture.
  Reply reply;
  {
    std::lock_guard lock(mutex_);
    // Counted before any fault is applied, so close_on_accept connections count too.
    ++connections_;
    if (!script_.empty()) {
      reply = std::move(script_.front());
      script_.pop_front();
    }
  }
  if (reply.fault == Fault::close_on_accept) return;
  if (reply.fault == Fault::stall_before_read) {
    wait_until_hung_up(connection);
    return;
  }

  char header[4];
  if (!read_exact(connection, header, 4)) return;
  // The declared length sizes the buffer: a header of 00 00 00 0A makes it read exactly 10 body
  // bytes.
  std::string body(read_length(header), '\0');
  if (!read_exact(connection, body.data(), body.size())) return;
  Json request;
  try {
    request = Json::parse(body);
  } catch (const std::exception&) {
    // A body that is not JSON is recorded as a JSON string, so requests() still returns it.
    request = body;
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // The frame is rebuilt from the header and body exactly as read.
    raw_requests_.push_back(std::string(header, 4) + body);
  }

  switch (reply.fault) {
    case Fault::stall:
      wait_until_hung_up(connection);
      return;
    case Fault::close_early:
      return;
    case Fault::huge_length:
      send_all(connection, std::string("\xFF\xFF\xFF\xFF", 4) + "0123456789");
      return;
    case Fault::cut_frame:
    case Fault::stall_in_body: {
      // Reply{} ignores any scripted body, so the cut reply is the handler's or the fixture's. A
      // 100-byte body makes a 104-byte frame, of which 4 + 100 / 2 = 54 bytes are sent.
      const std::string full = make_frame(answer_body(Reply{}, request));
      send_all(connection, std::string_view(full).substr(0, 4 + (full.size() - 4) / 2));
      if (reply.fault == Fault::stall_in_body) wait_until_hung_up(connection);
      return;
    }
    case Fault::invalid_utf8:
      send_all(connection, make_frame("{\"result\": \"\xFF\xFE\"}"));
      return;
    case Fault::invalid_json:
      send_all(connection, make_frame("{\"result\": "));
      return;
    default:
      break;
  }
  // A frame is sent as is with no header added, so its first four bytes may claim any length.
  if (reply.frame) {
    send_all(connection, *reply.frame);
    return;
  }
  send_all(connection, make_frame(answer_body(reply, request)));
}

}  // namespace quorvel::testing

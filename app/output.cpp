/*
 * Routes std::cout through a descriptor-level buffer that stops at the first failed write, and
 * holds the one recovery command the front end may name on failure. CheckedStandardOutput swaps
 * the buffer into std::cout for its lifetime, and finish must run before it dies to flush and read
 * the error. overflow, xsputn and sync all reach the descriptor through drain and write_out.
 */
#include "app/output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <utility>

namespace vuzadureda {
namespace {

struct NotedRecovery {
  std::string command;
  bool recorded = false;
};

NotedRecovery& noted_recovery() {
  static NotedRecovery noted;
  return noted;
}

}  // namespace

void claim_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Skips descriptors that are open, and any whose query fails for a reason other than EBADF.
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open takes the lowest free number, which is this one: the lower ones are open by now.
    const int taken = ::open("/dev/null", O_RDONLY);
    // A number other than fd means fd was not the lowest free one, so the extra descriptor is not
    // kept.
    if (taken >= 0 && taken != fd) ::close(taken);
  }
}

CheckedOutputBuffer::CheckedOutputBuffer(int fd, bool unbuffered) : fd_(fd) {
  // Without a put area, every character goes to overflow or xsputn, which write it straight to the
  // descriptor.
  if (!unbuffered) setp(buffer_, buffer_ + sizeof buffer_);
}

CheckedOutputBuffer::~CheckedOutputBuffer() { drain(); }

bool CheckedOutputBuffer::write_out(const char* data, std::size_t size) {
  if (error_ != 0) return false;
  // Loops because write may take fewer bytes than asked, and an EINTR retries the same range.
  while (size > 0) {
    const ssize_t wrote = ::write(fd_, data, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

bool CheckedOutputBuffer::drain() {
  const auto pending = static_cast<std::size_t>(pptr() - pbase());
  if (pending == 0) return error_ == 0;
  const bool written = write_out(pbase(), pending);
  // Written or not, it is done with: what failed is not tried again.
  setp(pbase(), epptr());
  return written;
}

CheckedOutputBuffer::int_type CheckedOutputBuffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  // A flush request (eof) succeeds once the buffer is drained.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char one = traits_type::to_char_type(c);
  // Only a buffered stream has room here after drain; unbuffered, pptr and epptr are both null.
  if (pptr() != epptr()) {
    sputc(one);
    return c;
  }
  return write_out(&one, 1) ? c : traits_type::eof();
}

std::streamsize CheckedOutputBuffer::xsputn(const char* data, std::streamsize size) {
  const auto count = static_cast<std::size_t>(size);
  if (count == 0) return 0;
  if (count <= static_cast<std::size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), data, count);
    pbump(static_cast<int>(count));
    return size;
  }
  if (!drain()) return 0;
  // The put area is empty after drain, so a 10,000-byte piece is copied into the 16 KiB buffer,
  // while a piece of the buffer's size or more is written directly.
  if (count < static_cast<std::size_t>(epptr() - pptr())) return xsputn(data, size);
  return write_out(data, count) ? size : 0;
}

int CheckedOutputBuffer::sync() { return drain() ? 0 : -1; }

CheckedStandardOutput::CheckedStandardOutput()
    : buffer_(STDOUT_FILENO, ::isatty(STDOUT_FILENO) == 1), previous_(std::cout.rdbuf(&buffer_)) {}

CheckedStandardOutput::~CheckedStandardOutput() { std::cout.rdbuf(previous_); }

int CheckedStandardOutput::finish(int exit_code) {
  std::cout.flush();
  const int error = buffer_.error();
  if (error == 0) return exit_code;
  std::cerr << "Error: could not write to standard output: " << std::strerror(error) << "\n";
  print_recovery(Failure::lost_output);
  return exit_code == 2 ? 2 : 1;
}

void note_recovery(std::string command) { noted_recovery() = {std::move(command), false}; }

void note_recovery_recorded(std::string command) { noted_recovery() = {std::move(command), true}; }

void print_recovery(Failure failure) {
  NotedRecovery& noted = noted_recovery();
  // A plain error names only a recorded stage's command, while lost output names whatever is
  // noted.
  if (failure == Failure::error && !noted.recorded) return;
  // Emptying the noted command makes every later call print nothing.
  const std::string command = std::exchange(noted.command, std::string());
  if (!command.empty()) std::cerr << "Recovery: " << command << "\n";
}

}  // namespace vuzadureda

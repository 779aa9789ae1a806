// Standard output as the front end hands it to a command. A command must never end as a success
// when what it printed did not get there (a full disk, a stream the caller closed, a pipe whose
// reader is gone while SIGPIPE is ignored): an agent would act on a prompt it never saw, and a
// staged command has recorded its stage as started by then. So every write to std::cout goes
// through one buffer that remembers the first failed write, and the front end asks it at the end.
#pragma once

#include <streambuf>
#include <string>

namespace vuzadureda {

// Makes sure descriptors 0, 1 and 2 are open. One that the caller closed is taken by /dev/null
// opened read-only: no file the tool opens can then get that number (a prompt would be written
// into a state file), and a write to it still fails with EBADF, as on the closed stream.
void claim_standard_descriptors();

// A buffer over a file descriptor that keeps the errno of its first failed write and drops what
// comes after it. To a terminal it writes at once, so that its lines and standard error's keep
// their order.
class CheckedOutputBuffer final : public std::streambuf {
 public:
  CheckedOutputBuffer(int fd, bool unbuffered);
  ~CheckedOutputBuffer() override;
  CheckedOutputBuffer(const CheckedOutputBuffer&) = delete;
  CheckedOutputBuffer& operator=(const CheckedOutputBuffer&) = delete;

  // The errno of the first write that failed, 0 while all got there.
  int error() const noexcept { return error_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  bool write_out(const char* data, std::size_t size);
  bool drain();

  int fd_;
  int error_ = 0;
  char buffer_[1 << 14];
};

// While it lives, std::cout writes through a CheckedOutputBuffer on descriptor 1.
class CheckedStandardOutput {
 public:
  CheckedStandardOutput();
  ~CheckedStandardOutput();
  CheckedStandardOutput(const CheckedStandardOutput&) = delete;
  CheckedStandardOutput& operator=(const CheckedStandardOutput&) = delete;

  // Flushes, and turns the command's exit code into the one to return: when something could not
  // be written, "Error: could not write to standard output: <reason>" (and the recovery command
  // noted and not yet taken) on standard error and 1, but a usage error keeps its 2.
  int finish(int exit_code);

 private:
  CheckedOutputBuffer buffer_;
  std::streambuf* previous_;
};

// The call that runs again the stage this command started, noted when the stage starts. It is
// named when the command then fails: the front end prints it once, as "Recovery: <command>",
// as it stands (its values quoted with shell_word, it holds no raw control character).
void note_recovery(std::string command);

// The noted stage is now recorded as started in a state file, so that a plain call would skip it;
// `command` runs it again on the feature whose state records it, and is noted in place of the other.
void note_recovery_recorded(std::string command);

// What ended the command.
enum class Failure {
  error,        // an error raised: the call is named only when the stage was recorded, since
                // otherwise it would only fail again and a plain call runs the stage anyway
  lost_output,  // output that could not be written: the prompt did not reach the agent
};

// Prints "Recovery: <noted command>" on standard error once, when `failure` calls for it; after
// that, nothing. It allocates nothing, so it serves after an allocation failed too.
void print_recovery(Failure failure);

}  // namespace vuzadureda

// The front end's terminate handler, in death tests: out of memory ends with its message and
// exit 1; any other exception keeps the runtime's own report and abort.
#include "app/terminate.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <exception>
#include <new>
#include <stdexcept>

namespace vuzadureda {
namespace {

// std::terminate with `error` current, as when it leaves a noexcept function.
template <class Exception>
[[noreturn]] void terminate_with(const Exception& error) {
  try {
    throw error;
  } catch (...) {
    std::terminate();
  }
}

TEST(TerminateHandler, OutOfMemoryEndsTheCommandWithItsMessage) {
  EXPECT_EXIT(
      {
        install_terminate_handler();
        note_running_command("plan");
        terminate_with(std::bad_alloc());
      },
      ::testing::ExitedWithCode(1), "^Error: out of memory while running 'plan'\n$");
}

// Installed twice, as a second run() in one process would: the runtime's handler still follows.
TEST(TerminateHandler, AnythingElseGoesToTheHandlerBefore) {
  EXPECT_EXIT(
      {
        install_terminate_handler();
        install_terminate_handler();
        terminate_with(std::runtime_error("state file torn"));
      },
      ::testing::KilledBySignal(SIGABRT),
      "terminate called after throwing an instance of 'std::runtime_error'\n  what\\(\\):  state file torn");
  EXPECT_EXIT(
      {
        install_terminate_handler();
        std::terminate();
      },
      ::testing::KilledBySignal(SIGABRT), "terminate called without an active exception");
}

}  // namespace
}  // namespace vuzadureda

#include "app/terminate.hpp"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>

namespace vuzadureda {
namespace {

std::string_view running_command;
std::terminate_handler previous_handler = nullptr;

[[noreturn]] void on_terminate() {
  try {
    if (const std::exception_ptr current = std::current_exception()) std::rethrow_exception(current);
  } catch (const std::bad_alloc&) {
    report_out_of_memory();
    std::_Exit(1);
  } catch (...) {
    // Not ours to word: the runtime's handler names the exception's type and what() (the
    // exception is still current for it, as it was for us).
  }
  if (previous_handler != nullptr) previous_handler();
  std::abort();
}

}  // namespace

void install_terminate_handler() {
  const std::terminate_handler before = std::set_terminate(on_terminate);
  // A second install would otherwise make this handler its own predecessor and recurse.
  if (before != on_terminate) previous_handler = before;
}

void note_running_command(std::string_view name) { running_command = name; }

void report_out_of_memory() {
  std::cerr << "Error: out of memory";
  if (!running_command.empty()) std::cerr << " while running '" << running_command << "'";
  std::cerr << "\n";
}

}  // namespace vuzadureda

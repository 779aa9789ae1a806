// How the front end ends when memory runs out: the command's name and "out of memory" on
// standard error and exit 1, never a signal, whether the failure reached `run` or ended in
// std::terminate where no exception may leave (a destructor that allocates while the stack
// unwinds). Any other terminate keeps the runtime's own report.
#pragma once

#include <string_view>

namespace vuzadureda {

// Installs the process's terminate handler: std::bad_alloc ends as report_out_of_memory and
// std::_Exit(1); anything else, or no exception at all, goes to the handler that was installed
// before. Installing again keeps that first handler.
void install_terminate_handler();

// Names the command that runs, for the out-of-memory message; `name` must outlive the process
// (a name from the command table).
void note_running_command(std::string_view name);

// Writes "Error: out of memory while running '<command>'" (without the command part before one
// is noted) to standard error.
void report_out_of_memory();

}  // namespace vuzadureda

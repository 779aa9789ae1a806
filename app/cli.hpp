// The vuzadureda front end: parses the command line, runs one command, maps the outcome to an
// exit code (0 success, 1 a reported or passed-through error or output that could not be
// written, 2 a usage error). It also sets up the process around the command: the standard
// descriptors, the termination signals and SIGCHLD (quorvel/base/termination.hpp), and a
// standard output whose failures are reported (app/output.hpp).
#pragma once

namespace vuzadureda {

int run(int argc, char** argv);

}  // namespace vuzadureda

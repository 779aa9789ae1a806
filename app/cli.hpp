// The vuzadureda front end: parses the command line, runs one command, maps the outcome to an
// exit code (0 success, 1 a reported or passed-through error, 2 a usage error).
#pragma once

namespace vuzadureda {

int run(int argc, char** argv);

}  // namespace vuzadureda

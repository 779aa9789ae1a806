/*
 * Hands the process's arguments to the front end and returns its exit code.
 */
#include "app/cli.hpp"

int main(int argc, char** argv) { return vuzadureda::run(argc, argv); }

# Run by ctest: cmake -DQUORVEL_CMAKE=<cmake/quorvel.cmake> -DFOLDER=<dir> -P missing_folder.cmake
# Calls quorvel_add on FOLDER, which has no CMakeLists.txt here.
cmake_minimum_required(VERSION 3.25)
include(${QUORVEL_CMAKE})
quorvel_add(${FOLDER})
message(STATUS "${FOLDER}: skipped")

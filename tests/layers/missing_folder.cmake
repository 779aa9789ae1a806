# Run by ctest: cmake -DQUORVEL_CMAKE=<cmake/quorvel.cmake> -DFOLDER=<dir> -DCREATE=ON|OFF -P missing_folder.cmake
# Calls quorvel_add on FOLDER, which has no CMakeLists.txt here; with CREATE the folder itself
# exists (a library whose file was lost).
cmake_minimum_required(VERSION 3.25)
include(${QUORVEL_CMAKE})
if(CREATE)
  file(MAKE_DIRECTORY ${CMAKE_SOURCE_DIR}/${FOLDER})
endif()
quorvel_add(${FOLDER})
message(STATUS "${FOLDER}: added anyway")

# Helpers that keep each folder's CMakeLists.txt to a few lines.

# Library folders that the root list names before their issue has built them: each is added once
# it exists. Any other listed folder that is missing is a configure error, so that a typo or a lost
# folder cannot silently drop a library.
set(QUORVEL_PLANNED_FOLDERS quorvel/core/naming quorvel/core/tallyman quorvel/core/fathomer
  tests/quorvel/core/naming tests/quorvel/core/tallyman tests/quorvel/core/fathomer)

# quorvel_add(dir): add a library folder.
function(quorvel_add dir)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  elseif(NOT dir IN_LIST QUORVEL_PLANNED_FOLDERS)
    message(FATAL_ERROR "${dir}: listed in the root CMakeLists.txt, but it has no CMakeLists.txt")
  endif()
endfunction()

# quorvel_library(name SOURCES ... LINKS ... [PRIVATE_LINKS ...])
# A shared library whose headers are included from the repository root.
function(quorvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
  # Only direct dependencies become NEEDED entries.
  target_link_options(${name} PRIVATE -Wl,--as-needed)
  # The layer test (tests/layers) checks the NEEDED entries of every library listed here.
  set_property(GLOBAL APPEND PROPERTY QUORVEL_LIBRARIES ${name})
  install(TARGETS ${name} LIBRARY DESTINATION lib)
endfunction()

# quorvel_test(name SOURCES ... LINKS ... [MOCKS]): one GoogleTest binary registered with ctest;
# MOCKS links GoogleTest's mocking library, for a test that uses it.
function(quorvel_test name)
  cmake_parse_arguments(ARG "MOCKS" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main)
  if(ARG_MOCKS)
    target_link_libraries(${name} PRIVATE GTest::gmock)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VUZ_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

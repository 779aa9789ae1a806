# Helpers that keep each folder's CMakeLists.txt to a few lines.

# quorvel_add(dir): add a library folder when it exists.
macro(quorvel_add dir)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()

# quorvel_library(name SOURCES ... LINKS ... [PRIVATE_LINKS ...])
# A shared library whose headers are included from the repository root.
function(quorvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
  # Only direct dependencies become NEEDED entries.
  target_link_options(${name} PRIVATE -Wl,--as-needed)
endfunction()

# quorvel_test(name SOURCES ... LINKS ...): one GoogleTest binary registered with ctest.
function(quorvel_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VUZ_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

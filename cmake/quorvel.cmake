# Helpers that keep each folder's CMakeLists.txt to a few lines.

# quorvel_add(dir): add a folder that the root list names. A listed folder without its
# CMakeLists.txt is a configure error, so that a typo or a lost file cannot silently drop a library.
function(quorvel_add dir)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    message(FATAL_ERROR "${dir}: listed in the root CMakeLists.txt, but it has no CMakeLists.txt")
  endif()
  add_subdirectory(${dir})
endfunction()

# Start-up cost grows with every shared object the loader maps, so the small stand-ins of the
# outside modules do not get one each: each library named here is built into its host's shared
# object, and its name stays a target that links the host. The deliverables keep their own.
set(QUORVEL_HOSTED
  quorvel_utils=quorvel_base quorvel_constants=quorvel_base quorvel_config=quorvel_base
  quorvel_prompts=quorvel_base quorvel_console=quorvel_base quorvel_emit=quorvel_base
  quorvel_setup_config=quorvel_base
  quorvel_deepwiki=quorvel_workflow quorvel_workflow_registry=quorvel_workflow
  quorvel_features=quorvel_workflow quorvel_executor=quorvel_workflow)

# _quorvel_shared(name SOURCES...): a shared library whose headers are included from the
# repository root, registered for the layer test (tests/layers) and installed.
function(_quorvel_shared name)
  add_library(${name} SHARED ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  # Only direct dependencies become NEEDED entries; calls inside a library bind to it at link time
  # (no interposition is wanted), which spares the loader relocations at every start. Libraries
  # that pass coroutine frames to each other (QUORVEL_SHARED_COROUTINES) keep interposition: a frame
  # made by one library's copy of the event loop's inline allocator must be freed by the same copy,
  # or the address sanitizer reports a new/free mismatch.
  target_link_options(${name} PRIVATE -Wl,--as-needed
    $<$<NOT:$<BOOL:$<TARGET_PROPERTY:QUORVEL_SHARED_COROUTINES>>>:-Wl,-Bsymbolic-functions>)
  set_property(GLOBAL APPEND PROPERTY QUORVEL_LIBRARIES ${name})
  install(TARGETS ${name} LIBRARY DESTINATION lib)
endfunction()

# quorvel_host(name): declares a host shared object before the libraries it holds are added.
function(quorvel_host name)
  _quorvel_shared(${name})
endfunction()

# The host of `name` in `out`, or "" when it has its own shared object.
function(_quorvel_host_of name out)
  set(${out} "" PARENT_SCOPE)
  foreach(_pair IN LISTS QUORVEL_HOSTED)
    if(_pair MATCHES "^${name}=(.*)$")
      set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# quorvel_library(name SOURCES ... LINKS ... [PRIVATE_LINKS ...])
function(quorvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  # For the include test (tests/layers/check_includes.cmake): the folder and the declared links,
  # whatever object the library is built into.
  file(RELATIVE_PATH _folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE ";" "," _links "${ARG_LINKS}")
  string(REPLACE ";" "," _private "${ARG_PRIVATE_LINKS}")
  set_property(GLOBAL APPEND PROPERTY QUORVEL_LIBRARY_LINKS "${name}|${_folder}|${_links}|${_private}")
  _quorvel_host_of(${name} _host)
  if(NOT _host)
    _quorvel_shared(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
    return()
  endif()
  add_library(${name}_objects OBJECT ${ARG_SOURCES})
  target_include_directories(${name}_objects PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name}_objects PRIVATE nlohmann_json::nlohmann_json)
  target_sources(${_host} PRIVATE $<TARGET_OBJECTS:${name}_objects>)
  # The host and its guests' objects link what the guests link, but not the host itself.
  foreach(_dep IN LISTS ARG_LINKS ARG_PRIVATE_LINKS)
    set(_target ${_dep})
    _quorvel_host_of(${_dep} _dep_host)
    if(_dep_host)
      set(_target ${_dep_host})
    endif()
    if(NOT _dep STREQUAL _host AND NOT _target STREQUAL _host)
      target_link_libraries(${_host} PRIVATE ${_target})
      target_link_libraries(${name}_objects PRIVATE ${_dep})
    endif()
  endforeach()
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${_host} ${ARG_LINKS})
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

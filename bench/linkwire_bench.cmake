# The fake daemon lives with the test doubles; bring it in when the tests are not built.
if(NOT TARGET fake_sondex_daemon)
  add_subdirectory(${CMAKE_SOURCE_DIR}/testing/fake_daemon ${CMAKE_BINARY_DIR}/bench/fake_daemon)
endif()
target_link_libraries(${_name} PRIVATE linkwire fake_sondex_daemon)
target_sources(${_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/heap_counter.cpp)

target_link_libraries(${_name} PRIVATE tallyman linkwire fake_sondex_daemon)
target_sources(${_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/heap_counter.cpp)

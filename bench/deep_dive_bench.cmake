target_link_libraries(${_name} PRIVATE fathomer quorvel_utils)
target_sources(${_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/bench_folder.cpp)

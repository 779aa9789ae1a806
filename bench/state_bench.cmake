target_link_libraries(${_name} PRIVATE state quorvel_utils quorvel_base)
target_sources(${_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/bench_folder.cpp)

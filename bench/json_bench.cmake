target_link_libraries(${_name} PRIVATE linkwire state quorvel_base fake_sondex_daemon)
target_compile_definitions(${_name} PRIVATE BENCH_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
# The same program with the library's ordered parse in place of parse_json_strict: the definition
# in the executable is exported and found before the shared library's by every caller.
add_executable(json_bench_before ${_src} ${CMAKE_CURRENT_SOURCE_DIR}/bench_folder.cpp)
target_link_libraries(json_bench_before PRIVATE benchmark::benchmark linkwire state quorvel_base fake_sondex_daemon)
target_compile_definitions(json_bench_before PRIVATE BENCH_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}" BENCH_LIBRARY_PARSE)
set_target_properties(json_bench_before PROPERTIES ENABLE_EXPORTS ON)
target_sources(${_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/bench_folder.cpp)

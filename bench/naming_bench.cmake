target_link_libraries(${_name} PRIVATE naming quorvel_base)

target_link_libraries(${_name} PRIVATE state quorvel_utils quorvel_base)

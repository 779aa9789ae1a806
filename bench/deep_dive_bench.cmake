target_link_libraries(${_name} PRIVATE fathomer quorvel_utils)

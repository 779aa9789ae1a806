target_link_libraries(${_name} PRIVATE tallyman linkwire fake_sondex_daemon)

target_link_libraries(${_name} PRIVATE fathomer wayfinder linkwire quorvel_utils quorvel_base fake_sondex_daemon)

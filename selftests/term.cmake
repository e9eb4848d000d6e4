# Terminal writers: terminfo lookup and parsing, parameterized strings,
# colour, and a comparison with ncurses over the installed database.
add_executable(term_tests
  ${CMAKE_CURRENT_LIST_DIR}/term/compiled_entry.cc
  ${CMAKE_CURRENT_LIST_DIR}/term/terminfo_parse_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/term/terminfo_lookup_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/term/tparm_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/term/writer_test.cc)
# The comparison with ncurses needs its tools, a POSIX shell and the system's
# terminfo database: not on Windows.
if(NOT WIN32)
  target_sources(term_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/term/terminfo_db_test.cc)
endif()
target_link_libraries(term_tests PRIVATE runner_term GTest::gtest_main)
gtest_discover_tests(term_tests)

# The runner's command line: parsing, help text, time thresholds.
add_executable(cli_tests
  ${CMAKE_CURRENT_LIST_DIR}/cli/parse_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/time_options_test.cc)
target_link_libraries(cli_tests PRIVATE runner_cli GTest::gtest_main)
target_compile_definitions(cli_tests PRIVATE
  HOOK_CHAIN_CLI_EXPECTED_HELP="${CMAKE_CURRENT_LIST_DIR}/cli/expected_help.txt")
gtest_discover_tests(cli_tests)

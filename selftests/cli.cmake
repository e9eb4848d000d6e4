# The runner's command line: parsing, help text, time thresholds.
add_executable(cli_tests
  ${CMAKE_CURRENT_LIST_DIR}/cli/parse_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/time_options_test.cc)
target_link_libraries(cli_tests PRIVATE runner_cli GTest::gtest_main)
hook_chain_runtime_path(cli_expected_help "${CMAKE_CURRENT_LIST_DIR}/cli/expected_help.txt")
target_compile_definitions(cli_tests PRIVATE "HOOK_CHAIN_CLI_EXPECTED_HELP=\"${cli_expected_help}\"")
gtest_discover_tests(cli_tests)

# The pretty and terse reports and the report factory, against a recording writer.
add_executable(report_tests
  ${CMAKE_CURRENT_LIST_DIR}/reports/pretty_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/reports/terse_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/reports/write_error_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/reports/factory_test.cc)
target_link_libraries(report_tests PRIVATE runner_reports GTest::gtest_main)
hook_chain_runtime_path(reports_expected_dir "${CMAKE_CURRENT_LIST_DIR}/reports/expected")
target_compile_definitions(report_tests PRIVATE "HC_REPORTS_EXPECTED_DIR=\"${reports_expected_dir}\"")
gtest_discover_tests(report_tests)

# The reports: pretty, terse and the report factory against a recording writer;
# the JSON-lines and JUnit reports against one of their own, and in runs of
# the built suite.
add_executable(report_tests
  ${CMAKE_CURRENT_LIST_DIR}/reports/pretty_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/reports/terse_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/reports/write_error_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/reports/factory_test.cc)
target_link_libraries(report_tests PRIVATE runner_reports GTest::gtest_main)
hook_chain_runtime_path(reports_expected_dir "${CMAKE_CURRENT_LIST_DIR}/reports/expected")
target_compile_definitions(report_tests PRIVATE "HC_REPORTS_EXPECTED_DIR=\"${reports_expected_dir}\"")
gtest_discover_tests(report_tests)

# jq and xmllint read what the JSON-lines and JUnit reports write. Both are
# host tools: a Windows build, run under Wine, has neither and leaves those
# checks out.
if(WIN32)
  set(machine_reports_tools 0)
  set(machine_reports_jq "")
  set(machine_reports_xmllint "")
else()
  set(machine_reports_tools 1)
  find_program(MACHINE_REPORTS_JQ_PATH jq)
  find_program(MACHINE_REPORTS_XMLLINT_PATH xmllint)
  set(machine_reports_jq "${MACHINE_REPORTS_JQ_PATH}")
  set(machine_reports_xmllint "${MACHINE_REPORTS_XMLLINT_PATH}")
  if(NOT MACHINE_REPORTS_JQ_PATH)
    set(machine_reports_jq "")  # the checks then fail, saying so
  endif()
  if(NOT MACHINE_REPORTS_XMLLINT_PATH)
    set(machine_reports_xmllint "")
  endif()
endif()

set(reports_test_dir ${CMAKE_CURRENT_LIST_DIR}/reports)
hook_chain_runtime_path(machine_reports_xsd "${reports_test_dir}/junit_shape.xsd")
add_library(machine_reports_check STATIC ${reports_test_dir}/external_check.cc)
target_link_libraries(machine_reports_check PUBLIC hc_platform GTest::gtest)
target_include_directories(machine_reports_check PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(machine_reports_check PUBLIC MACHINE_REPORTS_TOOLS=${machine_reports_tools})
target_compile_definitions(machine_reports_check PRIVATE
  "MACHINE_REPORTS_JQ=\"${machine_reports_jq}\""
  "MACHINE_REPORTS_XMLLINT=\"${machine_reports_xmllint}\""
  "MACHINE_REPORTS_JUNIT_XSD=\"${machine_reports_xsd}\"")

add_executable(machine_reports_tests
  ${reports_test_dir}/json_values_test.cc
  ${reports_test_dir}/json_report_test.cc
  ${reports_test_dir}/junit_report_test.cc)
target_link_libraries(machine_reports_tests PRIVATE runner_reports machine_reports_check GTest::gtest_main)
gtest_discover_tests(machine_reports_tests)

add_executable(machine_reports_e2e ${reports_test_dir}/machine_end_to_end_test.cc)
target_link_libraries(machine_reports_e2e PRIVATE hook_chain_registry machine_reports_check nlohmann_json::nlohmann_json
  GTest::gtest_main)
hook_chain_exe_path(machine_reports_suite hook_chain)
target_compile_definitions(machine_reports_e2e PRIVATE "HOOK_CHAIN_EXE=\"${machine_reports_suite}\"")
add_dependencies(machine_reports_e2e hook_chain)
gtest_discover_tests(machine_reports_e2e)

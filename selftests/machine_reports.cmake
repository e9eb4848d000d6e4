# The JSON-lines and JUnit reports: unit tests against a recording writer,
# and runs of the built suite. jq and xmllint read what the reports write.
# Both are host tools: a Windows build, run under Wine, has neither and
# leaves those checks out.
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

set(machine_reports_dir ${CMAKE_CURRENT_LIST_DIR}/machine_reports)
hook_chain_runtime_path(machine_reports_xsd "${machine_reports_dir}/junit_shape.xsd")
add_library(machine_reports_check STATIC ${machine_reports_dir}/external_check.cc)
target_link_libraries(machine_reports_check PUBLIC hc_platform GTest::gtest)
target_include_directories(machine_reports_check PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(machine_reports_check PUBLIC MACHINE_REPORTS_TOOLS=${machine_reports_tools})
target_compile_definitions(machine_reports_check PRIVATE
  "MACHINE_REPORTS_JQ=\"${machine_reports_jq}\""
  "MACHINE_REPORTS_XMLLINT=\"${machine_reports_xmllint}\""
  "MACHINE_REPORTS_JUNIT_XSD=\"${machine_reports_xsd}\"")

add_executable(machine_reports_tests
  ${machine_reports_dir}/json_values_test.cc
  ${machine_reports_dir}/json_report_test.cc
  ${machine_reports_dir}/junit_report_test.cc)
target_link_libraries(machine_reports_tests PRIVATE runner_reports machine_reports_check GTest::gtest_main)
gtest_discover_tests(machine_reports_tests)

add_executable(machine_reports_e2e ${machine_reports_dir}/end_to_end_test.cc)
target_link_libraries(machine_reports_e2e PRIVATE machine_reports_check nlohmann_json::nlohmann_json
  GTest::gtest_main)
hook_chain_exe_path(machine_reports_suite hook_chain)
target_compile_definitions(machine_reports_e2e PRIVATE "HOOK_CHAIN_EXE=\"${machine_reports_suite}\"")
add_dependencies(machine_reports_e2e hook_chain)
gtest_discover_tests(machine_reports_e2e)

# The built program driven from outside, as a user runs it: one table of
# command lines against exact output, error output and exit status.
add_executable(program_e2e ${CMAKE_CURRENT_LIST_DIR}/e2e/program_table_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/e2e/early_end_test.cc ${CMAKE_CURRENT_LIST_DIR}/e2e/long_temp_test.cc)
target_link_libraries(program_e2e PRIVATE hook_chain_registry hc_platform_testing GTest::gtest_main)
hook_chain_exe_path(e2e_suite hook_chain)
hook_chain_exe_path(e2e_faulty hook_chain_faulty)
hook_chain_runtime_path(e2e_help "${CMAKE_CURRENT_LIST_DIR}/cli/expected_help.txt")
# On Windows the rows that need a start run_process cannot make go through
# a launcher of ours.
set(e2e_launcher "")
if(WIN32)
  add_executable(windows_launcher ${CMAKE_CURRENT_LIST_DIR}/e2e/windows_launcher.cc)
  target_link_libraries(windows_launcher PRIVATE hc_platform)
  hook_chain_exe_path(e2e_launcher windows_launcher)
  add_dependencies(program_e2e windows_launcher)
endif()
target_compile_definitions(program_e2e PRIVATE
  "HOOK_CHAIN_EXE=\"${e2e_suite}\""
  "HOOK_CHAIN_FAULTY_EXE=\"${e2e_faulty}\""
  "HOOK_CHAIN_EXPECTED_HELP=\"${e2e_help}\""
  "WINDOWS_LAUNCHER_EXE=\"${e2e_launcher}\"")
add_dependencies(program_e2e hook_chain hook_chain_faulty)
gtest_discover_tests(program_e2e)

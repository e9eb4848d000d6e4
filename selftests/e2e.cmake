# The built program driven from outside, as a user runs it: one table of
# command lines against exact output, error output and exit status.
add_executable(program_e2e ${CMAKE_CURRENT_LIST_DIR}/e2e/program_table_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/e2e/early_end_test.cc)
target_link_libraries(program_e2e PRIVATE hc_platform GTest::gtest_main)
hook_chain_exe_path(e2e_suite hook_chain)
hook_chain_exe_path(e2e_faulty hook_chain_faulty)
hook_chain_runtime_path(e2e_help "${CMAKE_CURRENT_LIST_DIR}/cli/expected_help.txt")
target_compile_definitions(program_e2e PRIVATE
  "HOOK_CHAIN_EXE=\"${e2e_suite}\""
  "HOOK_CHAIN_FAULTY_EXE=\"${e2e_faulty}\""
  "HOOK_CHAIN_EXPECTED_HELP=\"${e2e_help}\"")
add_dependencies(program_e2e hook_chain hook_chain_faulty)
gtest_discover_tests(program_e2e)

# The built program driven from outside, as a user runs it: one table of
# command lines against exact output, error output and exit status.
add_executable(program_e2e ${CMAKE_CURRENT_LIST_DIR}/e2e/program_table_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/e2e/early_end_test.cc)
target_link_libraries(program_e2e PRIVATE hc_platform GTest::gtest_main)
target_compile_definitions(program_e2e PRIVATE
  "HOOK_CHAIN_EXE=\"$<TARGET_FILE:hook_chain>\""
  "HOOK_CHAIN_FAULTY_EXE=\"$<TARGET_FILE:hook_chain_faulty>\""
  "HOOK_CHAIN_EXPECTED_HELP=\"${CMAKE_CURRENT_LIST_DIR}/cli/expected_help.txt\"")
add_dependencies(program_e2e hook_chain hook_chain_faulty)
gtest_discover_tests(program_e2e)

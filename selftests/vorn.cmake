# The stand-in vorn tool, driven as a program in throw-away homes.
add_executable(vorn_tests
  ${CMAKE_CURRENT_LIST_DIR}/vorn/tool_home.cc
  ${CMAKE_CURRENT_LIST_DIR}/vorn/hook_check_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/vorn/hook_idle_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/vorn/deliver_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/vorn/command_line_test.cc)
hook_chain_exe_path(vorn_tests_tool vorn)
target_compile_definitions(vorn_tests PRIVATE "VORN_TOOL=\"${vorn_tests_tool}\"")
target_link_libraries(vorn_tests PRIVATE hc_platform SQLite::SQLite3 nlohmann_json::nlohmann_json
  GTest::gtest_main)
add_dependencies(vorn_tests vorn)
gtest_discover_tests(vorn_tests)

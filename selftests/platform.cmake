# The platform layer, tested against a helper child of ours. The contract
# tests run on every OS; each OS adds the checks only it can make.
add_executable(platform_child_helper ${CMAKE_CURRENT_LIST_DIR}/platform/child_helper.cc)
target_link_libraries(platform_child_helper PRIVATE hc_platform_testing)

set(platform_test_dir ${CMAKE_CURRENT_LIST_DIR}/platform)
add_executable(platform_tests
  ${platform_test_dir}/cpu_time_test.cc
  ${platform_test_dir}/end_early_test.cc
  ${platform_test_dir}/files_test.cc
  ${platform_test_dir}/owned_dir_test.cc
  ${platform_test_dir}/process_test.cc
  ${platform_test_dir}/result_test.cc
  ${platform_test_dir}/system_test.cc
  ${platform_test_dir}/temp_dir_test.cc
  ${platform_test_dir}/thread_test.cc
  ${platform_test_dir}/utf8_test.cc)
target_link_libraries(platform_tests PRIVATE hc_platform_testing GTest::gtest_main)
if(WIN32)
  target_sources(platform_tests PRIVATE
    ${platform_test_dir}/files_win32_test.cc
    ${platform_test_dir}/tree_win32_test.cc
    ${platform_test_dir}/process_win32_test.cc)
else()
  target_sources(platform_tests PRIVATE
    ${platform_test_dir}/files_posix_test.cc
    ${platform_test_dir}/tree_posix_test.cc
    ${platform_test_dir}/process_linux_test.cc
    ${platform_test_dir}/temp_dir_posix_test.cc
    ${platform_test_dir}/thread_linux_test.cc)
endif()
# The helper's path as the test program sees it (its Z: drive form under Wine).
hook_chain_exe_path(platform_child_helper_path platform_child_helper)
target_compile_definitions(platform_tests PRIVATE PLATFORM_CHILD_HELPER="${platform_child_helper_path}")
add_dependencies(platform_tests platform_child_helper)
# A sanitizer's larger frames would overflow the smallest stack for reasons
# of its own; the test of removal there is made only without one.
if(HOOK_CHAIN_SANITIZE)
  target_compile_definitions(platform_tests PRIVATE HOOK_CHAIN_SANITIZED)
endif()
# The tests that start threads also run under ThreadSanitizer.
set(platform_threaded_tests "*Concurrent*:Thread.*:SpawnThread.*")
# A process fault shows as a hang (a pipe never drained), so bound each test.
hook_chain_threaded_gtests(platform_tests TEST_FILTER "${platform_threaded_tests}"
  PROPERTIES TIMEOUT 120)
gtest_discover_tests(platform_tests TEST_FILTER "-${platform_threaded_tests}" PROPERTIES TIMEOUT 120)

# The processor count under a narrowed affinity, on every build (under Wine
# too): the facts test run by taskset on processors 0 and 1.
string(REPLACE ";" "\\;" platform_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
add_test(NAME platform_processors_narrowed
  COMMAND ${CMAKE_COMMAND} "-DRUN=$<TARGET_FILE:platform_tests>"
          "-DEMULATOR=${platform_emulator}"
          -P ${platform_test_dir}/run_narrowed.cmake)
set_tests_properties(platform_processors_narrowed PROPERTIES
  SKIP_REGULAR_EXPRESSION "skipped: " TIMEOUT 120)

# The POSIX platform layer, tested against a helper child of ours.
add_executable(platform_child_helper ${CMAKE_CURRENT_LIST_DIR}/platform/child_helper.cc)
target_link_libraries(platform_child_helper PRIVATE hc_platform)

add_executable(platform_tests
  ${CMAKE_CURRENT_LIST_DIR}/platform/end_early_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/platform/fs_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/platform/process_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/platform/system_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/platform/temp_dir_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/platform/thread_test.cc)
target_link_libraries(platform_tests PRIVATE hc_platform GTest::gtest_main)
target_compile_definitions(platform_tests PRIVATE
  PLATFORM_CHILD_HELPER="$<TARGET_FILE:platform_child_helper>")
add_dependencies(platform_tests platform_child_helper)
# The tests that start threads also run under ThreadSanitizer.
set(platform_threaded_tests "*Concurrent*:Thread.*:SpawnThread.*")
# A process fault shows as a hang (a pipe never drained), so bound each test.
gtest_discover_tests(platform_tests TEST_FILTER "${platform_threaded_tests}"
  PROPERTIES LABELS tsan TIMEOUT 120)
gtest_discover_tests(platform_tests TEST_FILTER "-${platform_threaded_tests}" PROPERTIES TIMEOUT 120)

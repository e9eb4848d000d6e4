# Output capture and the failure report, with threads at work: run under
# ThreadSanitizer too.
add_executable(capture_tests ${CMAKE_CURRENT_LIST_DIR}/capture/capture_test.cc)
target_link_libraries(capture_tests PRIVATE runner GTest::gtest_main)
hook_chain_threaded_gtests(capture_tests)

# The runner's engine: selection, scheduling, running one test; and whole
# runs of a small suite of our own.
add_executable(engine_tests
  ${CMAKE_CURRENT_LIST_DIR}/engine/selection_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/engine/outcome_test.cc)
target_link_libraries(engine_tests PRIVATE runner GTest::gtest_main)
gtest_discover_tests(engine_tests)

# Threads at work: run under ThreadSanitizer too.
add_executable(engine_thread_tests ${CMAKE_CURRENT_LIST_DIR}/engine/scheduler_test.cc)
target_link_libraries(engine_thread_tests PRIVATE runner GTest::gtest_main)
hook_chain_threaded_gtests(engine_thread_tests)

add_executable(engine_sample_suite ${CMAKE_CURRENT_LIST_DIR}/engine/sample_suite.cc)
target_link_libraries(engine_sample_suite PRIVATE runner)

# Whole runs of the sample suite as a child process.
add_executable(engine_sample_suite_runs ${CMAKE_CURRENT_LIST_DIR}/engine/sample_suite_runs_test.cc)
target_link_libraries(engine_sample_suite_runs PRIVATE hc_platform GTest::gtest_main)
hook_chain_exe_path(engine_sample_suite_path engine_sample_suite)
target_compile_definitions(engine_sample_suite_runs PRIVATE
  "ENGINE_SAMPLE_SUITE=\"${engine_sample_suite_path}\"")
add_dependencies(engine_sample_suite_runs engine_sample_suite)
gtest_discover_tests(engine_sample_suite_runs)

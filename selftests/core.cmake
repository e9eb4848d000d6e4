# Shared runner types: UTF-8 handling and time thresholds.
add_executable(core_tests ${CMAKE_CURRENT_LIST_DIR}/core/utf8_test.cc)
target_link_libraries(core_tests PRIVATE runner_core GTest::gtest_main)
gtest_discover_tests(core_tests)

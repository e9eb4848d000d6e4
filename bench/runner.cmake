# The runner's cost per test against a bare thread create + join.
add_executable(runner_bench ${CMAKE_CURRENT_LIST_DIR}/runner_bench.cc)
target_link_libraries(runner_bench PRIVATE runner)

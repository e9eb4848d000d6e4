# The suite's cost: whole runs of the suite, bare tool runs in a prepared
# sandbox, and bare process starts as the baseline. The fixtures come from
# the suite's own source, built against the same tool as hook_chain.
add_executable(suite_bench ${CMAKE_CURRENT_LIST_DIR}/suite_bench.cc)
target_compile_definitions(suite_bench PRIVATE
  HOOK_CHAIN_NO_MAIN
  $<TARGET_PROPERTY:hook_chain,COMPILE_DEFINITIONS>
  "SUITE_BENCH_SUITE_EXE=\"$<TARGET_FILE:hook_chain>\"")
target_include_directories(suite_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(suite_bench PRIVATE runner SQLite::SQLite3 nlohmann_json::nlohmann_json)
add_dependencies(suite_bench hook_chain)

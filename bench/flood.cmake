# The suite's peak memory under a flood and under invalid output just under
# the bound, against the faulty stand-in, at 1, 4 and 7 tests at once.
# Linux only: the peak of a child is read with getrusage.
if(TARGET hook_chain_faulty AND NOT WIN32)
  hook_chain_exe_path(flood_bench_suite hook_chain_faulty)
  hook_chain_exe_path(flood_bench_self flood_bench)
  add_executable(flood_bench ${CMAKE_CURRENT_LIST_DIR}/flood_bench.cc)
  target_compile_definitions(flood_bench PRIVATE
    "FLOOD_BENCH_SUITE=\"${flood_bench_suite}\"" "FLOOD_BENCH_SELF=\"${flood_bench_self}\"")
  target_link_libraries(flood_bench PRIVATE hc_platform_testing)
  add_dependencies(flood_bench hook_chain_faulty)
endif()

# The suite's cost: whole runs of the suite, bare tool runs in a prepared
# sandbox, and bare process starts as the baseline. The fixtures are the
# suite's own, built against the same tool as hook_chain.
hook_chain_exe_path(suite_bench_suite hook_chain)
if(WIN32)
  add_executable(trivial_program ${CMAKE_CURRENT_LIST_DIR}/trivial_program.cc)
  hook_chain_exe_path(suite_bench_trivial trivial_program)
  set(suite_bench_trivial_name "trivial_program.exe")
else()
  set(suite_bench_trivial "/bin/true")
  set(suite_bench_trivial_name "/bin/true")
endif()
add_executable(suite_bench ${CMAKE_CURRENT_LIST_DIR}/suite_bench.cc)
target_compile_definitions(suite_bench PRIVATE
  "SUITE_BENCH_SUITE_EXE=\"${suite_bench_suite}\""
  "SUITE_BENCH_TRIVIAL=\"${suite_bench_trivial}\""
  "SUITE_BENCH_TRIVIAL_NAME=\"${suite_bench_trivial_name}\"")
target_link_libraries(suite_bench PRIVATE hook_chain_registry runner hc_platform_testing)
add_dependencies(suite_bench hook_chain)
if(WIN32)
  add_dependencies(suite_bench trivial_program)
endif()

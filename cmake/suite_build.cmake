# hook_chain_suite(<target> <vorn path>): a build of the suite against a
# tool. The suite's own build and the selftests' builds against faulty or
# missing tools all come from here.
function(hook_chain_suite target vorn_path)
  add_executable(${target} ${PROJECT_SOURCE_DIR}/tests/hook_chain.cpp)
  target_compile_definitions(${target} PRIVATE "HOOK_CHAIN_VORN_EXE=\"${vorn_path}\"")
  target_link_libraries(${target} PRIVATE runner hc_platform SQLite::SQLite3 nlohmann_json::nlohmann_json)
endfunction()

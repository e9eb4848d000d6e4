# hook_chain_fixtures(<target> <vorn path>): the suite's fixtures and tool
# driver (tests/suite_fixtures.cc, with its settings and run records) as a library, with the tool's path fixed
# in it at build time.
function(hook_chain_fixtures target vorn_path)
  add_library(${target} STATIC ${PROJECT_SOURCE_DIR}/tests/suite_fixtures.cc
                                ${PROJECT_SOURCE_DIR}/tests/suite_settings.cc
                                ${PROJECT_SOURCE_DIR}/tests/run_records.cc)
  target_compile_definitions(${target} PRIVATE "HOOK_CHAIN_VORN_EXE=\"${vorn_path}\"")
  target_link_libraries(${target} PUBLIC runner hc_platform PRIVATE SQLite::SQLite3 nlohmann_json::nlohmann_json)
endfunction()

# hook_chain_suite(<target> <vorn path>): a build of the suite against a
# tool. The suite's own build and the selftests' builds against faulty or
# missing tools all come from here; each links its fixtures as
# <target>_fixtures.
function(hook_chain_suite target vorn_path)
  hook_chain_fixtures(${target}_fixtures "${vorn_path}")
  add_executable(${target} ${PROJECT_SOURCE_DIR}/tests/hook_chain.cpp)
  target_link_libraries(${target} PRIVATE ${target}_fixtures)
endfunction()

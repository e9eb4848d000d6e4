# The suite's own tests: its registry and fixtures, and runs of the suite
# against tools with one injected fault each.
set(suite_dir ${CMAKE_CURRENT_LIST_DIR}/suite)

# The stand-in tool behind a switch that injects one fault.
add_executable(faulty_vorn ${suite_dir}/faulty_vorn.cc)
hook_chain_exe_path(suite_vorn vorn)
hook_chain_exe_path(suite_faulty_vorn faulty_vorn)
hook_chain_exe_path(suite_hook_chain_faulty hook_chain_faulty)
hook_chain_exe_path(suite_hook_chain_missing hook_chain_missing)
hook_chain_runtime_path(suite_source "${PROJECT_SOURCE_DIR}/tests/hook_chain.cpp")
hook_chain_runtime_path(suite_fixtures_source "${suite_dir}/fixtures_test.cc")
hook_chain_runtime_path(suite_missing_vorn "/nonexistent/vorn")
target_compile_definitions(faulty_vorn PRIVATE
  "FAULTY_VORN_REAL_EXE=\"${suite_vorn}\"" "FAULTY_VORN_EXE=\"${suite_faulty_vorn}\"")
target_link_libraries(faulty_vorn PRIVATE hc_platform_testing SQLite::SQLite3 nlohmann_json::nlohmann_json)
add_dependencies(faulty_vorn vorn)

# The suite built against the faulty tool, and against a tool that is not there.
hook_chain_suite(hook_chain_faulty "${suite_faulty_vorn}")
add_dependencies(hook_chain_faulty faulty_vorn)
hook_chain_suite(hook_chain_missing "${suite_missing_vorn}")

# The suite's fixtures and driver against a tool path of its own, and its
# registry from tests/hook_chain.cpp, compiled in without its main.
hook_chain_fixtures(suite_fixtures_opt_vorn "/opt/vorn/bin/vorn")
add_executable(suite_fixture_tests ${suite_dir}/fixtures_test.cc ${PROJECT_SOURCE_DIR}/tests/hook_chain.cpp)
target_compile_definitions(suite_fixture_tests PRIVATE
  HOOK_CHAIN_NO_MAIN
  "HOOK_CHAIN_SOURCE=\"${suite_source}\""
  "HOOK_CHAIN_FIXTURES_SOURCE=\"${suite_fixtures_source}\"")
target_link_libraries(suite_fixture_tests PRIVATE
  suite_fixtures_opt_vorn runner hc_platform_testing SQLite::SQLite3 nlohmann_json::nlohmann_json
  GTest::gtest_main)
# The program runs itself for the child half of a test (SandboxHomeChild).
hook_chain_exe_path(suite_fixture_tests_path suite_fixture_tests)
target_compile_definitions(suite_fixture_tests PRIVATE
  "SUITE_FIXTURE_TESTS=\"${suite_fixture_tests_path}\"")
gtest_discover_tests(suite_fixture_tests TEST_PREFIX "suite." TEST_FILTER "-SandboxHomeChild.*")

add_executable(suite_fault_tests ${suite_dir}/fault_table_test.cc)
target_compile_definitions(suite_fault_tests PRIVATE
  "HOOK_CHAIN_FAULTY=\"${suite_hook_chain_faulty}\""
  "HOOK_CHAIN_MISSING=\"${suite_hook_chain_missing}\""
  "FAULTY_VORN=\"${suite_faulty_vorn}\""
  "MISSING_VORN=\"${suite_missing_vorn}\""
  "HOOK_CHAIN_SOURCE=\"${suite_source}\"")
target_link_libraries(suite_fault_tests PRIVATE hook_chain_registry runner hc_platform_testing GTest::gtest_main)
add_dependencies(suite_fault_tests hook_chain_faulty hook_chain_missing)
gtest_discover_tests(suite_fault_tests TEST_PREFIX "suite.")

add_executable(suite_bounded_read_tests ${suite_dir}/bounded_reads_test.cc)
target_compile_definitions(suite_bounded_read_tests PRIVATE
  "HOOK_CHAIN_FAULTY=\"${suite_hook_chain_faulty}\"")
if(HOOK_CHAIN_SANITIZE)
  target_compile_definitions(suite_bounded_read_tests PRIVATE HOOK_CHAIN_SANITIZED)
endif()
target_link_libraries(suite_bounded_read_tests PRIVATE runner hc_platform_testing GTest::gtest_main)
add_dependencies(suite_bounded_read_tests hook_chain_faulty)
gtest_discover_tests(suite_bounded_read_tests TEST_PREFIX "suite.")

add_executable(suite_evidence_tests ${suite_dir}/evidence_test.cc ${suite_dir}/left_running_test.cc)
target_compile_definitions(suite_evidence_tests PRIVATE
  "HOOK_CHAIN_FAULTY=\"${suite_hook_chain_faulty}\"")
# A sanitizer's shadow memory and quarantine are no part of the suite's own
# peak, so the flood's memory is only measured without one.
if(HOOK_CHAIN_SANITIZE)
  target_compile_definitions(suite_evidence_tests PRIVATE HOOK_CHAIN_SANITIZED)
endif()
target_link_libraries(suite_evidence_tests PRIVATE runner GTest::gtest_main)
add_dependencies(suite_evidence_tests hook_chain_faulty)
gtest_discover_tests(suite_evidence_tests TEST_PREFIX "suite.")

# Configure refuses a VORN_EXE that is not an executable (for the cross build,
# the Windows paths of its own), and names a good one.
set(configure_check_args -D SOURCE=${PROJECT_SOURCE_DIR} -D WORK=${CMAKE_CURRENT_BINARY_DIR}/configure_check
    "-D GENERATOR=${CMAKE_GENERATOR}")
if(HOOK_CHAIN_UNDER_WINE)
  list(APPEND configure_check_args -D TOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
       -D WINDOWS_DEPS=${HOOK_CHAIN_WINDOWS_DEPS})
endif()
add_test(NAME suite_configure_checks_the_tool
  COMMAND ${CMAKE_COMMAND} ${configure_check_args} -P ${suite_dir}/configure_checks_the_tool.cmake)

# The suite itself against the tool it was built for, all tests in parallel.
hook_chain_threaded_test(suite_passes hook_chain)

# Each test of the suite as a CTest test of its own, labelled e2e: found in the
# program's own listing, which each build of hook_chain writes (see
# tests/CMakeLists.txt), so a new test needs no edit here. Until the listing
# exists there are none.
get_target_property(suite_listing_tests hook_chain HOOK_CHAIN_CTEST_LISTING)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/hook_chain_tests_include.cmake
  "if(EXISTS [==[${suite_listing_tests}]==])\n  include([==[${suite_listing_tests}]==])\nendif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/hook_chain_tests_include.cmake)
add_test(NAME suite_tests_in_ctest
  COMMAND ${CMAKE_COMMAND} -D CTEST=${CMAKE_CTEST_COMMAND} -D BUILD_DIR=${PROJECT_BINARY_DIR}
          -D EXE=$<TARGET_FILE:hook_chain> "-D EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
          -P ${suite_dir}/check_ctest_listing.cmake)

# The interrupt soak's reading of a finished run, against what each report
# writes (a script of the source tree, so only where the build runs on its
# host).
if(NOT CMAKE_CROSSCOMPILING)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_FOUND)
    add_test(NAME suite.soak_reads_each_report_end
      COMMAND Python3::Interpreter ${suite_dir}/soak_summary_test.py
              ${PROJECT_SOURCE_DIR}/scripts/soak_interrupts.py $<TARGET_FILE:hook_chain_faulty>)
    # The README's example failure, against what the suite prints.
    add_test(NAME suite.readme_example_is_what_it_prints
      COMMAND Python3::Interpreter ${suite_dir}/readme_example_test.py
              ${PROJECT_SOURCE_DIR}/README.md $<TARGET_FILE:hook_chain_faulty>)
  endif()
endif()

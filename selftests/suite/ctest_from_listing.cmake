# Writes OUT: one CTest test per test in the suite's own listing, each run
# alone with --exact and labelled e2e. Run after every build of the suite.
#   cmake -D EXE=<suite> -D OUT=<file> [-D EMULATOR=<runner>] -P ctest_from_listing.cmake
execute_process(
  COMMAND ${EMULATOR} "${EXE}" --list --format terse
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXE} --list failed (${status}): ${errors}")
endif()

set(script "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^(.+): test$")
    set(name "${CMAKE_MATCH_1}")
    string(APPEND script
      "add_test([==[${name}]==] ${EMULATOR} [==[${EXE}]==] --exact [==[${name}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES LABELS e2e)\n")
  endif()
endforeach()
file(WRITE "${OUT}.new" "${script}")
file(RENAME "${OUT}.new" "${OUT}")

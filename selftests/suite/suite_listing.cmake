# suite_test_names(<var>): the names of the tests the suite EXE lists (run
# through EMULATOR when one is set), in its order; fails the script when the
# listing fails. Included by the scripts that register and check the suite's
# tests in CTest.
function(suite_test_names var)
  execute_process(
    COMMAND ${EMULATOR} "${EXE}" --list --format terse
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${EXE} --list failed (${status}): ${errors}")
  endif()
  set(names "")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(.+): test$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${var} "${names}" PARENT_SCOPE)
endfunction()

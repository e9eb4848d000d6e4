# Runs the platform tests' process facts on processors 0 and 1 only, telling
# them to expect a count of 2. Skipped, with the reason, where taskset is
# missing or cannot narrow this process to those two.
#   -DRUN=<program>     the platform tests
#   -DEMULATOR=<list>   how the program is started (Wine), empty for none
string(REPLACE "\\;" ";" EMULATOR "${EMULATOR}")
find_program(TASKSET taskset)
if(NOT TASKSET)
  message("skipped: taskset is missing")
  return()
endif()
execute_process(COMMAND ${TASKSET} -c 0,1 true RESULT_VARIABLE narrowed
  OUTPUT_QUIET ERROR_VARIABLE why)
if(NOT narrowed EQUAL 0)
  message("skipped: taskset cannot run on processors 0 and 1 here: ${why}")
  return()
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PLATFORM_TEST_PROCESSORS=2
          ${TASKSET} -c 0,1 ${EMULATOR} ${RUN} --gtest_filter=ProcessFacts.MatchWhatTheSystemSays
  RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the process facts failed under taskset -c 0,1 (status ${code})")
endif()

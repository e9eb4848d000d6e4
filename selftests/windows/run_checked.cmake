# Runs a Windows program of the build and checks its exit status and that
# each expected file's text appears in what it wrote to standard output.
#   -DEMULATOR=<list>  how Windows programs are started (Wine with its settings)
#   -DRUN=<list>       the program and its arguments
#   -DCONSOLE=ON       run it on a pseudo-terminal made by SCRIPT, so its
#                      standard streams are a console; the console's escape
#                      sequences and carriage returns are left out before
#                      comparing. Otherwise standard output is a pipe and is
#                      compared byte for byte.
#   -DPIPED_INPUT=<file> standard input is a Unix pipe fed with the file's
#                      bytes, as a shell's `|` gives it (not with CONSOLE)
#   -DEXPECT_CODE=<n>  the exit status (default 0)
#   -DEXPECTED=<list>  files whose whole text must appear in the output
# The lists arrive with their separators escaped, as the test command keeps them.
foreach(list RUN EMULATOR EXPECTED)
  string(REPLACE "\\;" ";" ${list} "${${list}}")
endforeach()
if(NOT RUN OR NOT EMULATOR)
  message(FATAL_ERROR "RUN and EMULATOR must be given, before -P")
endif()
if(NOT DEFINED EXPECT_CODE)
  set(EXPECT_CODE 0)
endif()
set(run ${EMULATOR} ${RUN})
if(CONSOLE)
  set(line "")
  foreach(word IN LISTS run)
    string(REPLACE "'" "'\\''" word "${word}")
    string(APPEND line " '${word}'")
  endforeach()
  # -e: script ends with the program's status.
  execute_process(COMMAND ${SCRIPT} -qec "${line}" /dev/null
    INPUT_FILE /dev/null OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
  string(ASCII 27 esc)
  # The console skips blank cells with a cursor move; put the blanks back.
  while(out MATCHES "${esc}\\[([0-9]+)C")
    string(REPEAT " " ${CMAKE_MATCH_1} blanks)
    string(FIND "${out}" "${CMAKE_MATCH_0}" at)
    string(LENGTH "${CMAKE_MATCH_0}" length)
    string(SUBSTRING "${out}" 0 ${at} before)
    math(EXPR rest "${at} + ${length}")
    string(SUBSTRING "${out}" ${rest} -1 after)
    set(out "${before}${blanks}${after}")
  endwhile()
  string(REGEX REPLACE "${esc}\\[[0-9;?]*[A-Za-z]" "" out "${out}")
  string(REPLACE "\r" "" out "${out}")
elseif(PIPED_INPUT)
  execute_process(COMMAND cat ${PIPED_INPUT} COMMAND ${run}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULTS_VARIABLE codes)
  list(GET codes 1 code)
else()
  execute_process(COMMAND ${run} INPUT_FILE /dev/null OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
endif()
set(failed OFF)
if(NOT "${code}" STREQUAL "${EXPECT_CODE}")
  message(SEND_ERROR "exit status ${code}, expected ${EXPECT_CODE}")
  set(failed ON)
endif()
foreach(file IN LISTS EXPECTED)
  file(READ "${file}" text)
  string(FIND "${out}" "${text}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "the output lacks the text of ${file}")
    set(failed ON)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "standard output:\n${out}\nstandard error:\n${err}")
endif()

# Windows console and command line: the terminal test, colour by the console
# attribute, console text, and arguments from the UTF-16 command line. Checks
# that need a console run under Wine on a pseudo-terminal made by `script`,
# through run_checked.cmake, and only where Wine runs the tests.
if(NOT WIN32)
  return()
endif()

add_executable(windows_console_helper ${CMAKE_CURRENT_LIST_DIR}/windows/console_helper.cc
  ${CMAKE_CURRENT_LIST_DIR}/term/compiled_entry.cc)
target_link_libraries(windows_console_helper PRIVATE runner)
hook_chain_exe_path(windows_suite_exe hook_chain)
hook_chain_exe_path(windows_vorn_exe vorn)
hook_chain_exe_path(windows_sample_exe engine_sample_suite)
target_compile_definitions(windows_console_helper PRIVATE
  "HOOK_CHAIN_EXE=\"${windows_suite_exe}\"" "VORN_EXE_PATH=\"${windows_vorn_exe}\""
  "SAMPLE_SUITE_EXE=\"${windows_sample_exe}\"")
add_dependencies(windows_console_helper hook_chain vorn engine_sample_suite)

# Redirected standard streams need no console.
foreach(check terminal-table colour-to-file arguments thread-name stdin-zero-write settings)
  add_test(NAME windows_${check} COMMAND windows_console_helper ${check})
endforeach()

# The checks below run a program through Wine on a pseudo-terminal that
# `script` makes, or with its output in a pipe from Linux; a build that runs
# its programs natively has neither.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR MATCHES "(^|[;/])wine(64)?(;|$)")
  return()
endif()
find_program(HOOK_CHAIN_SCRIPT script)
string(REPLACE ";" "\\;" windows_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
set(windows_expected ${CMAKE_CURRENT_LIST_DIR}/windows/expected)

# windows_check(<name> <exit status> <CONSOLE|REDIRECTED> <expected files> <program> <args>...):
# runs the program on a console (a pseudo-terminal) or with its output
# redirected, and checks its status and that each expected file's text is in
# its output. Wine's console writes UTF-8 to the pseudo-terminal under a
# UTF-8 locale.
function(windows_check name code where expected)
  string(REPLACE ";" "\\;" command "${ARGN}")
  string(REPLACE ";" "\\;" expected "${expected}")
  set(console OFF)
  if(where STREQUAL "CONSOLE")
    set(console ON)
  endif()
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${windows_emulator}"
    "-DSCRIPT=${HOOK_CHAIN_SCRIPT}" -DCONSOLE=${console} -DEXPECT_CODE=${code}
    "-DRUN=${command}" "-DEXPECTED=${expected}" -P ${CMAKE_CURRENT_LIST_DIR}/windows/run_checked.cmake)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "LC_ALL=C.UTF-8;HOOK_SAMPLE_REGISTRY=unicode" TIMEOUT 120)
endfunction()

set(windows_helper $<TARGET_FILE:windows_console_helper>)
set(windows_sample $<TARGET_FILE:engine_sample_suite>)
windows_check(windows_terminal_console 0 CONSOLE "" ${windows_helper} terminal-console)
windows_check(windows_console_attribute 0 CONSOLE "" ${windows_helper} console-attribute)
# Pieces that split UTF-8 sequences come out whole; the invalid byte shows
# as U+FFFD on the console and stays itself when redirected. Wine's console
# shows a character beyond U+FFFF as two U+FFFD (one per UTF-16 unit, also
# for a WriteConsoleW of the correct pair), so on the console the text is
# compared before and after the emoji.
windows_check(windows_console_text_split 0 CONSOLE
  "${windows_expected}/console_split_characters.txt;${windows_expected}/console_invalid_byte.txt"
  ${windows_helper} split-text)
windows_check(windows_redirected_text_split 0 REDIRECTED
  "${windows_expected}/split_text_bytes.txt" ${windows_helper} split-text)
# A sequence whose end never comes shows as U+FFFD at the end of the output,
# also when the program ends without returning from main.
foreach(ending end exit)
  windows_check(windows_console_truncated_${ending} 0 CONSOLE
    "${windows_expected}/console_truncated_end.txt" ${windows_helper} truncated-${ending})
endforeach()
# Standard input from a shell's pipe: Wine answers every read at its end
# with 0 bytes, which ends the input there instead of being read again and
# again. Bounded, so a read that never ends fails rather than hangs.
add_test(NAME windows_stdin_unix_pipe COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${windows_emulator}"
  "-DRUN=${windows_helper}\\;read-stdin" "-DPIPED_INPUT=${CMAKE_CURRENT_LIST_DIR}/windows/piped_input.txt"
  "-DEXPECTED=${CMAKE_CURRENT_LIST_DIR}/windows/piped_input.txt"
  -P ${CMAKE_CURRENT_LIST_DIR}/windows/run_checked.cmake)
set_tests_properties(windows_stdin_unix_pipe PROPERTIES TIMEOUT 60)
# The terminfo writer has the console's escape processing on for its life.
windows_check(windows_console_escapes 0 CONSOLE "" ${windows_helper} escapes)
# A failed test's captured output and message, through the runner's report.
windows_check(windows_console_text_report 101 CONSOLE
  "${windows_expected}/console_report_output.txt;${windows_expected}/report_thread.txt;${windows_expected}/console_report_message.txt"
  ${windows_sample} --test-threads 1)
windows_check(windows_redirected_text_report 101 REDIRECTED
  "${windows_expected}/report_output.txt;${windows_expected}/report_thread.txt;${windows_expected}/report_message.txt"
  ${windows_sample} --test-threads 1)

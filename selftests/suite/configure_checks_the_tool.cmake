# Configures this tree with each VORN_EXE of a table, in a folder of its own
# under WORK (removed afterwards), and fails unless each bad one stops the
# configure with its message and a good one goes on and names the tool. With
# TOOLCHAIN, the cross build's cases (Windows paths, under Wine).
#   cmake -D SOURCE=<tree> -D WORK=<dir> -D GENERATOR=<name> [-D TOOLCHAIN=<file>]
#         [-D WINDOWS_DEPS=<dir>] -P configure_checks_the_tool.cmake
set(back "To go back to the stand-in: -UVORN_EXE or -DVORN_EXE=")
# Each case: the value, then what the configure must print (a stop message
# or, for a good tool, the line that names it), then "stops" or "goes on".
if(TOOLCHAIN)
  set(cases
    "Z:\\nonexistent\\vorn.exe" "VORN_EXE is `Z:/nonexistent/vorn.exe` (under Wine's Z: drive, /nonexistent/vorn.exe): no such file. ${back}" stops
    "/nonexistent/vorn.exe" "Give its Z: drive form: -DVORN_EXE=Z:/nonexistent/vorn.exe" stops
    "Z:${SOURCE}" "a folder, not the tool's executable" stops
    "Z:${CMAKE_COMMAND}" "hook_chain runs the tool Z:${CMAKE_COMMAND} (VORN_EXE, kept in the cache). ${back}" goes_on)
else()
  set(cases
    "/nonexistent/vorn" "VORN_EXE is `/nonexistent/vorn`: no such file. ${back}" stops
    "${SOURCE}" "VORN_EXE is `${SOURCE}`: a folder, not the tool's executable." stops
    "${SOURCE}/README.md" "VORN_EXE is `${SOURCE}/README.md`: a file that is not executable." stops
    "${CMAKE_COMMAND}" "hook_chain runs the tool ${CMAKE_COMMAND} (VORN_EXE, kept in the cache). ${back}" goes_on)
endif()
set(options -G "${GENERATOR}" -DHOOK_CHAIN_SELFTESTS=OFF)
if(TOOLCHAIN)
  list(APPEND options "--toolchain" "${TOOLCHAIN}" "-DHOOK_CHAIN_WINDOWS_DEPS=${WINDOWS_DEPS}")
endif()

set(failures "")
list(LENGTH cases count)
math(EXPR last "${count} / 3 - 1")
foreach(i RANGE ${last})
  math(EXPR at "${i} * 3")
  list(GET cases ${at} value)
  math(EXPR at "${at} + 1")
  list(GET cases ${at} expected)
  math(EXPR at "${at} + 1")
  list(GET cases ${at} outcome)
  set(build "${WORK}/case${i}")
  file(REMOVE_RECURSE "${build}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${build}" ${options}
                          "-DVORN_EXE=${value}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  # CMake wraps a message's lines; the words are compared, not the breaks.
  string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
  string(FIND "${said}" "${expected}" found)
  if(outcome STREQUAL "stops" AND status EQUAL 0)
    string(APPEND failures "VORN_EXE=${value}: the configure went on\n")
  elseif(outcome STREQUAL "goes_on" AND NOT status EQUAL 0)
    string(APPEND failures "VORN_EXE=${value}: the configure stopped (${status}):\n${out}${err}\n")
  elseif(found EQUAL -1)
    string(APPEND failures "VORN_EXE=${value}: no `${expected}` in:\n${out}${err}\n")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()

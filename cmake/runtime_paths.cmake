# Paths that the built programs are given at build time, in the form the
# programs themselves use. A cross build for Windows runs under Wine, where
# Unix paths are not absolute: there a path becomes its Z: drive form (what
# `winepath -w` prints), and every exe lives in one folder so its path is
# known before its target is defined.
if(WIN32 AND CMAKE_HOST_UNIX)
  set(HOOK_CHAIN_UNDER_WINE ON)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
else()
  set(HOOK_CHAIN_UNDER_WINE OFF)
endif()

# hook_chain_c_string(<var> <text>): <text> escaped for a C string literal.
function(hook_chain_c_string var text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# hook_chain_runtime_path(<var> <absolute host path>): the path as the
# programs of this build see it, escaped for a C string literal.
function(hook_chain_runtime_path var path)
  if(HOOK_CHAIN_UNDER_WINE)
    string(REPLACE "/" "\\" path "Z:${path}")
  endif()
  hook_chain_c_string(path "${path}")
  set(${var} "${path}" PARENT_SCOPE)
endfunction()

# hook_chain_exe_path(<var> <target>): the path of an executable target of
# this build as its programs see it, escaped for a C string literal.
function(hook_chain_exe_path var target)
  if(HOOK_CHAIN_UNDER_WINE)
    hook_chain_runtime_path(path "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${target}${CMAKE_EXECUTABLE_SUFFIX}")
  else()
    set(path "$<TARGET_FILE:${target}>")
  endif()
  set(${var} "${path}" PARENT_SCOPE)
endfunction()

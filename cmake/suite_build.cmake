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

# hook_chain_check_tool(<path>): stops the configure with a message when
# <path>, the VORN_EXE the suite is to run, is not an absolute path to an
# executable file, and says which tool the suite will run. On a host build
# the file itself is looked at; on the cross build run under Wine the path
# is a Windows one, and the Unix file behind a Z: path is looked at (other
# drives lie in a Wine prefix that may not exist yet, and are taken as they
# are). The cache keeps the path, so each message says how to go back.
function(hook_chain_check_tool path)
  set(back "To go back to the stand-in: -UVORN_EXE or -DVORN_EXE=")
  if(path STREQUAL "")
    message(STATUS "hook_chain runs the stand-in tool built in this tree (tools/vorn)")
    return()
  endif()
  set(said "VORN_EXE is `${path}`")
  set(host_file "${path}")
  if(HOOK_CHAIN_UNDER_WINE)
    # (A FILEPATH in the cache has its backslashes turned into slashes, which
    # Windows takes as well; a slash also survives the shell unquoted.)
    if(path MATCHES "^/" AND NOT path MATCHES "^//")
      message(FATAL_ERROR "${said}: the Windows build runs the tool under Wine, where a Unix path "
              "is not absolute. Give its Z: drive form: -DVORN_EXE=Z:${path}")
    endif()
    if(NOT path MATCHES "^([A-Za-z]:[\\/]|[\\/][\\/])")
      message(FATAL_ERROR "${said}, should be an absolute Windows path such as "
              "Z:/path/to/vorn.exe. ${back}")
    endif()
    set(host_file "")
    if(path MATCHES "^[Zz]:[\\/]")
      string(SUBSTRING "${path}" 2 -1 host_file)
      string(REPLACE "\\" "/" host_file "${host_file}")
    endif()
  elseif(NOT IS_ABSOLUTE "${path}")
    message(FATAL_ERROR "${said}, should be an absolute path. ${back}")
  endif()
  if(NOT host_file STREQUAL "")
    if(NOT host_file STREQUAL path)
      string(APPEND said " (under Wine's Z: drive, ${host_file})")
    endif()
    if(NOT EXISTS "${host_file}")
      message(FATAL_ERROR "${said}: no such file. ${back}")
    endif()
    if(IS_DIRECTORY "${host_file}")
      message(FATAL_ERROR "${said}: a folder, not the tool's executable. ${back}")
    endif()
    # Wine starts a .exe without the executable bit; a POSIX host needs it.
    if(NOT HOOK_CHAIN_UNDER_WINE AND CMAKE_HOST_UNIX)
      execute_process(COMMAND test -x "${host_file}" RESULT_VARIABLE not_executable)
      if(NOT not_executable EQUAL 0)
        message(FATAL_ERROR "${said}: a file that is not executable. ${back}")
      endif()
    endif()
  endif()
  message(STATUS "hook_chain runs the tool ${path} (VORN_EXE, kept in the cache). ${back}")
endfunction()

# Cross build for Windows x86-64 with Debian's MinGW-w64 (posix thread
# model), run under Wine. The dependencies come from the prefix that
# scripts/setup_windows.sh builds; a native Windows build (MSYS2) needs no
# toolchain file and finds them with find_package as usual. Static linking
# is the project's own rule for MinGW (CMakeLists.txt), native or not.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(hook_chain_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${hook_chain_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${hook_chain_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${hook_chain_mingw}-windres)

set(HOOK_CHAIN_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps" CACHE PATH
    "Prefix holding the cross-built SQLite, GoogleTest and nlohmann/json")
get_filename_component(HOOK_CHAIN_WINDOWS_DEPS "${HOOK_CHAIN_WINDOWS_DEPS}" ABSOLUTE)

# Libraries, headers and packages only from MinGW's root and that prefix;
# programs (the build's own tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${hook_chain_mingw} "${HOOK_CHAIN_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs and test discovery run through Wine, in a prefix of this
# build's own (scripts/wine_env.sh creates it with the settings the tests
# rely on, such as no crash dialog, and starts its server).
set(HOOK_CHAIN_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix the tests run in")
execute_process(COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine_command.sh"
                RESULT_VARIABLE hook_chain_wine_found OUTPUT_VARIABLE hook_chain_wine
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(hook_chain_wine_found EQUAL 0)
  string(REPLACE "\n" ";" hook_chain_wine "${hook_chain_wine}")
  file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/wine.env" hook_chain_wine_env REGEX "^[A-Z]")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env WINEPREFIX=${HOOK_CHAIN_WINEPREFIX} ${hook_chain_wine_env} ${hook_chain_wine})
endif()

# The cross build of mingw-w64-x86_64.cmake against the Universal CRT
# (ucrtbase.dll through the api-ms-win-crt-* sets, as MSYS2's UCRT64 links)
# instead of msvcrt.dll. Its dependencies, compiled against the UCRT too,
# and the specs file that makes this GCC link the UCRT come from the prefix
# that `scripts/setup_windows.sh ucrt` builds.
set(HOOK_CHAIN_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps-ucrt" CACHE PATH
    "Prefix holding the SQLite, GoogleTest and nlohmann/json cross-built against the UCRT")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

# Compiled with the same headers as this GCC's libstdc++, which was built
# for msvcrt: with _UCRT they declare other types (mbstate_t is a struct
# there, an int for msvcrt), and std::codecvt, used by std::filesystem, no
# longer links. So only the link differs from the msvcrt build; MSYS2's
# UCRT64 has a libstdc++ of its own, built with _UCRT.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "${CMAKE_EXE_LINKER_FLAGS_INIT} -specs=${HOOK_CHAIN_WINDOWS_DEPS}/lib/ucrt.specs -L${HOOK_CHAIN_WINDOWS_DEPS}/lib")
# CMake's test programs link with the same specs.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HOOK_CHAIN_WINDOWS_DEPS)

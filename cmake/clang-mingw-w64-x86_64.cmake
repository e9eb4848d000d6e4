# The cross build of mingw-w64-x86_64.cmake compiled by Debian's clang
# instead of MinGW's GCC: a second compiler's warnings and reading of the
# Windows half. It compiles against MinGW's own headers and libstdc++ (the
# objects link with the GCC build's dependencies) and links through MinGW's
# g++ driver, which knows that toolchain's libraries and start files.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

set(CMAKE_C_COMPILER clang-15)
set(CMAKE_CXX_COMPILER clang++-15)
set(CMAKE_C_COMPILER_TARGET ${hook_chain_mingw})
set(CMAKE_CXX_COMPILER_TARGET ${hook_chain_mingw})
set(CMAKE_AR ${hook_chain_mingw}-ar)
set(CMAKE_RANLIB ${hook_chain_mingw}-ranlib)

# clang finds MinGW's C headers but not the libstdc++ of Debian's GCC, whose
# folder is named 12-posix rather than a version.
execute_process(COMMAND ${hook_chain_mingw}-g++-posix -dumpversion
                OUTPUT_VARIABLE hook_chain_gcc_version OUTPUT_STRIP_TRAILING_WHITESPACE)
set(hook_chain_libstdcxx /usr/lib/gcc/${hook_chain_mingw}/${hook_chain_gcc_version}/include/c++)
# MinGW's GCC keeps thread-locals in emulated TLS, libstdc++'s own among
# them (std::call_once reaches them through its inline code): clang has to
# use the same, or such calls do not link.
set(CMAKE_C_FLAGS_INIT "-femulated-tls")
set(CMAKE_CXX_FLAGS_INIT
    "-femulated-tls -isystem ${hook_chain_libstdcxx} -isystem ${hook_chain_libstdcxx}/${hook_chain_mingw} -isystem ${hook_chain_libstdcxx}/backward")

# Linked by MinGW's driver (CMake's Windows platform files set the link
# rules after a toolchain file, so they are set in a rules override).
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/clang-mingw-w64-link.cmake)

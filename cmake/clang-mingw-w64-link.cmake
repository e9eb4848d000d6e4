# Link rules of clang-mingw-w64-x86_64.cmake: MinGW's gcc and g++ drivers
# link what clang compiled. The compile flags (the target, the headers) are
# not theirs to read.
set(hook_chain_mingw_driver_C x86_64-w64-mingw32-gcc-posix)
set(hook_chain_mingw_driver_CXX x86_64-w64-mingw32-g++-posix)
foreach(lang C CXX)
  set(CMAKE_${lang}_LINK_EXECUTABLE
      "${hook_chain_mingw_driver_${lang}} <CMAKE_${lang}_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
endforeach()

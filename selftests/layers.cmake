# The include check of cmake/layers.txt, as the test command runs it; a
# script of the source tree, so only where the build runs on its host.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_FOUND)
    add_test(NAME layers COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/check_layers.py)
  endif()
endif()

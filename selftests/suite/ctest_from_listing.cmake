# Writes OUT: one CTest test per test in the suite's own listing, each run
# alone with --exact and labelled e2e. Run after every build of the suite.
#   cmake -D EXE=<suite> -D OUT=<file> [-D EMULATOR=<runner>] -P ctest_from_listing.cmake
include(${CMAKE_CURRENT_LIST_DIR}/suite_listing.cmake)
suite_test_names(names)
set(script "")
foreach(name IN LISTS names)
  string(APPEND script
    "add_test([==[${name}]==] ${EMULATOR} [==[${EXE}]==] --exact [==[${name}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES LABELS e2e)\n")
endforeach()
file(WRITE "${OUT}.new" "${script}")
file(RENAME "${OUT}.new" "${OUT}")

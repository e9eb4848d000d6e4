# Tests that start threads run under ThreadSanitizer too. They are declared
# through these two functions, which give them the `tsan` label and record
# the target they need, so that the `tsan_targets` target (made by
# hook_chain_tsan_targets) builds exactly what the labelled tests run.

# hook_chain_threaded_gtests(<target> [gtest_discover_tests arguments...]);
# PROPERTIES, when given, comes last.
function(hook_chain_threaded_gtests target)
  if("PROPERTIES" IN_LIST ARGN)
    gtest_discover_tests(${target} ${ARGN} LABELS tsan)
  else()
    gtest_discover_tests(${target} ${ARGN} PROPERTIES LABELS tsan)
  endif()
  set_property(GLOBAL APPEND PROPERTY HOOK_CHAIN_TSAN_TARGETS ${target})
endfunction()

# hook_chain_threaded_test(<name> <target> [arguments...]): one test that
# runs the program <target>.
function(hook_chain_threaded_test name target)
  add_test(NAME ${name} COMMAND ${target} ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS tsan)
  set_property(GLOBAL APPEND PROPERTY HOOK_CHAIN_TSAN_TARGETS ${target})
endfunction()

# Called once every test is declared.
function(hook_chain_tsan_targets)
  get_property(targets GLOBAL PROPERTY HOOK_CHAIN_TSAN_TARGETS)
  add_custom_target(tsan_targets)
  if(targets)
    add_dependencies(tsan_targets ${targets})
  endif()
endfunction()

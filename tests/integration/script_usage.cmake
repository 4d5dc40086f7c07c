# The help and the usage errors of the scripts in scripts/, bench/ and tests/scripts/ (once,
# natively: the scripts are the same for every preset).
if(NOT WIN32)
  add_test(NAME script_usage COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/script_usage.sh)
  set_tests_properties(script_usage PROPERTIES TIMEOUT 300)
endif()

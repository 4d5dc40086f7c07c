# The Security object over the system's own logon service: PAM and per-thread credentials on
# Linux (a throw-away local user; needs root), Wine's logon service for the Windows builds.
if(WIN32)
  set(security_integration_sources ${CMAKE_CURRENT_LIST_DIR}/security_wine_test.cpp)
else()
  set(security_integration_sources ${CMAKE_CURRENT_LIST_DIR}/security_pam_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/throwaway_user.cpp)
endif()
add_executable(tessarine_security_tests ${security_integration_sources})
target_link_libraries(tessarine_security_tests PRIVATE tessarine_logic GTest::gtest_main)
tessarine_warnings(tessarine_security_tests)
add_test(NAME security COMMAND tessarine_security_tests --gtest_brief=1)
set_tests_properties(security PROPERTIES TIMEOUT 180)

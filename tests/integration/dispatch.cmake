# Late-bound dispatch under Wine with the type library registered, and the failure sweep of the
# late-bound calls: the unit tests that register it run in a Wine prefix of their own, so the
# shared prefix's registry stays untouched.
if(WIN32)
  set(dispatch_prefix ${CMAKE_BINARY_DIR}/wine-dispatch)
  add_test(NAME dispatch_registered_wine
           COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${dispatch_prefix} TESSARINE_PRIVATE_WINEPREFIX=1
                   ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh --gtest $<TARGET_FILE:tessarine_unit_tests> --gtest_brief=1
                   --gtest_filter=*Dispatch*:*TypeLibrary*:LateBoundSweep.*)
  set_tests_properties(dispatch_registered_wine PROPERTIES TIMEOUT 300)
  tessarine_stop_wine_after(dispatch_registered_wine ${dispatch_prefix})
endif()

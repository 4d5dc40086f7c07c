# The component under the conditions that host processes set (signal dispositions and handlers,
# closed standard descriptors, descriptor limits, forks, small stacks, locales), against the
# real parts: schedulers of its own, the real PAM, the registry store.
if(WIN32)
  return()
endif()
add_executable(tessarine_host_conditions_tests ${CMAKE_CURRENT_LIST_DIR}/host/host_conditions_test.cpp
                                               ${CMAKE_CURRENT_LIST_DIR}/throwaway_user.cpp)
target_link_libraries(tessarine_host_conditions_tests PRIVATE tessarine_logic GTest::gtest_main)
target_link_libraries(tessarine_host_conditions_tests PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(tessarine_host_conditions_tests tessarine_module)
tessarine_warnings(tessarine_host_conditions_tests)
set(host_rig ${CMAKE_CURRENT_BINARY_DIR}/host-rig)
tessarine_cups_rig(host_rig ${host_rig} cups_host H)
set(host_limits_rig ${CMAKE_CURRENT_BINARY_DIR}/host-limits-rig)
tessarine_cups_rig(host_limits_rig ${host_limits_rig} cups_host_limits --conf "MaxRequestSize 1m" L)
add_test(NAME host_conditions COMMAND tessarine_host_conditions_tests --gtest_brief=1)
set_tests_properties(host_conditions PROPERTIES FIXTURES_REQUIRED "cups_host;cups_host_limits" TIMEOUT 300
  ENVIRONMENT "CUPS_SERVER=${host_rig_server};TESSARINE_CUPS_RIG_DIR=${host_rig};TESSARINE_LIMITS_SERVER=${host_limits_rig_server};TESSARINE_HOST_MODULE=${CMAKE_BINARY_DIR}/bin/libtessarine.so")

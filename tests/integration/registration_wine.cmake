# Self-registration of the real DLL through Wine's regsvr32, read back with reg query.
if(NOT WIN32 OR NOT TARGET tessarine_module)
  return()
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(registration_bits 64)
else()
  set(registration_bits 32)
endif()
string(REPLACE "/" "\\" registration_dll "Z:${CMAKE_BINARY_DIR}/bin/Tessarine.dll")
add_test(NAME registration_wine
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/registration_wine.sh ${registration_dll} ${registration_bits})
set_tests_properties(registration_wine PROPERTIES
  ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-registration-prefix"
  TIMEOUT 600)
tessarine_stop_wine_after(registration_wine ${CMAKE_BINARY_DIR}/wine-registration-prefix)

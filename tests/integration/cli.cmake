# The tessarine client end to end over the private CUPS scheduler: natively, and under Wine
# with the Windows DLL (registered in a Wine prefix of its own).
if(NOT TARGET tessarine OR NOT TARGET tessarine_module OR NOT DEFINED TESSARINE_CUPS_RIG_DIR)
  return()
endif()

if(WIN32)
  string(REPLACE "/" "\\" cli_module "Z:${CMAKE_BINARY_DIR}/bin/Tessarine.dll")
  add_test(NAME cli COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli.sh ${TESSARINE_CUPS_RIG_DIR} ${cli_module}
                            ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${CMAKE_BINARY_DIR}/bin/tessarine.exe)
  set(cli_environment "CUPS_SERVER=${TESSARINE_CUPS_SERVER};WINEPREFIX=${CMAKE_BINARY_DIR}/wine-cli-prefix")
else()
  add_test(NAME cli COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli.sh ${TESSARINE_CUPS_RIG_DIR}
                            ${CMAKE_BINARY_DIR}/bin/libtessarine.so ${CMAKE_BINARY_DIR}/bin/tessarine)
  set(cli_environment "CUPS_SERVER=${TESSARINE_CUPS_SERVER}")
endif()
set_tests_properties(cli PROPERTIES FIXTURES_REQUIRED cups RESOURCE_LOCK cups TIMEOUT 600
                     ENVIRONMENT "${cli_environment}")
if(WIN32)
  tessarine_stop_wine_after(cli ${CMAKE_BINARY_DIR}/wine-cli-prefix)
endif()

# `cmake --install` of this build into a folder of the test's own, then the installed client
# and module used from there against the rig (tests/integration/install.sh): natively with a
# registry store of the test's own, under Wine with regsvr32 in a Wine prefix of its own.
if(NOT TARGET tessarine OR NOT TARGET tessarine_module)
  return()
endif()

set(install_script ${CMAKE_CURRENT_SOURCE_DIR}/install.sh)
set(install_folders ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR} ${CMAKE_INSTALL_DATADIR})
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(install_bits 64)
  else()
    set(install_bits 32)
  endif()
  # The client test's prefix (cli.cmake), where each leaves nothing registered: a prefix takes
  # 1.3 GB, and the lock of the rig keeps the two tests apart.
  set(install_prefix ${CMAKE_BINARY_DIR}/wine-cli-prefix)
  add_test(NAME install COMMAND ${install_script} ${CMAKE_BINARY_DIR} ${TESSARINE_CUPS_RIG_DIR}
                                ${install_folders} wine ${install_bits} ${CMAKE_OBJDUMP})
  set(install_environment "WINEPREFIX=${install_prefix};LC_ALL=C.UTF-8")
  set(install_fixtures cups)
else()
  add_test(NAME install COMMAND ${install_script} ${CMAKE_BINARY_DIR} ${TESSARINE_CUPS_RIG_DIR}
                                ${install_folders} native)
  set(install_fixtures cups)
  set(install_environment "")
endif()
set_tests_properties(install PROPERTIES FIXTURES_REQUIRED "${install_fixtures}" RESOURCE_LOCK cups TIMEOUT 600
  ENVIRONMENT "CMAKE=${CMAKE_COMMAND};CUPS_SERVER=${TESSARINE_CUPS_SERVER};${install_environment}")
if(WIN32)
  tessarine_stop_wine_after(install ${install_prefix})
endif()

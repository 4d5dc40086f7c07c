# A page's script as a browser runs it, under Wine: the platform's JScript and VBScript engines
# in safe mode with a security manager of the test's own (page_script/page_host.h), against the
# module that the test registers in a Wine prefix of its own and the rig's emulated printers.
if(NOT WIN32 OR NOT TARGET tessarine_module)
  return()
endif()

# tessarine_module_loader_test comes from module.cmake.
tessarine_module_loader_test(page_script page_script/page_script_test.cpp)
target_sources(tessarine_module_page_script_tests PRIVATE page_script/page_host.cpp)
target_include_directories(tessarine_module_page_script_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/page_script ${CMAKE_CURRENT_LIST_DIR}/printing)
target_link_libraries(tessarine_module_page_script_tests PRIVATE ole32 oleaut32 uuid)
target_compile_definitions(tessarine_module_page_script_tests PRIVATE "TESSARINE_SOURCE_DIR=\"Z:${PROJECT_SOURCE_DIR}\"")
set(page_script_prefix ${CMAKE_BINARY_DIR}/wine-page-script-prefix)
set_tests_properties(module_page_script PROPERTIES FIXTURES_REQUIRED cups RESOURCE_LOCK cups TIMEOUT 300
  ENVIRONMENT "WINEPREFIX=${page_script_prefix};CUPS_SERVER=${TESSARINE_CUPS_SERVER};TESSARINE_CUPS_RIG_DIR=Z:${TESSARINE_CUPS_RIG_DIR}")
tessarine_stop_wine_after(module_page_script ${page_script_prefix})

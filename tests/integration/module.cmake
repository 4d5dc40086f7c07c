# The real module, loaded as a client loads it: libtessarine.so through dlopen, Tessarine.dll
# through LoadLibrary under Wine, and under Wine also through the object system's own
# CoGetClassObject and CoCreateInstance.
if(NOT TARGET tessarine_module)
  return()
endif()

set(module_dir ${CMAKE_BINARY_DIR}/bin)
if(WIN32)
  set(module_file ${module_dir}/Tessarine.dll)
  # Wine sees the Linux file system as drive Z:.
  string(REPLACE "/" "\\" module_path "Z:${module_file}")
  set(loader_source module_loader_windows.cpp)
else()
  set(module_file ${module_dir}/libtessarine.so)
  set(module_path ${module_file})
  set(loader_source module_loader_posix.cpp)
endif()

# The test `module_<name>`: the program tessarine_module_<name>_tests, made of `source` and this
# platform's loader, run with the module's path.
function(tessarine_module_loader_test name source)
  set(program tessarine_module_${name}_tests)
  add_executable(${program} ${source} module_path_main.cpp ${loader_source})
  target_include_directories(${program} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${program} PRIVATE tessarine_platform GTest::gtest)
  add_dependencies(${program} tessarine_module)
  tessarine_warnings(${program})
  add_test(NAME module_${name} COMMAND ${program} --gtest_brief=1 ${module_path})
endfunction()

tessarine_module_loader_test(load module_load_test.cpp)

# Rounds of load, use and unload, each printing a job to a scheduler of their own (so that no
# test that counts the shared rig's jobs sees them).
tessarine_module_loader_test(cycles module_cycles_test.cpp)
set(cycles_rig ${CMAKE_CURRENT_BINARY_DIR}/cycles-rig)
tessarine_cups_rig(cycles_rig ${cycles_rig} cups_cycles P)
set(cycles_environment "CUPS_SERVER=${cycles_rig_server};TESSARINE_CYCLES_PRINTER=P")
if(WIN32)
  # Wine's spooler copies the scheduler's printers into the prefix whenever it is loaded, so a
  # prefix of its own keeps this scheduler's printer out of the other tests' lists.
  list(APPEND cycles_environment "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-cycles-prefix")
endif()
set_tests_properties(module_cycles PROPERTIES FIXTURES_REQUIRED cups_cycles TIMEOUT 300
  ENVIRONMENT "${cycles_environment}")
if(WIN32)
  tessarine_stop_wine_after(module_cycles ${CMAKE_BINARY_DIR}/wine-cycles-prefix)
endif()
if(NOT WIN32)
  # Loads and unloads the module without the object system, which keeps what it loads.
  tessarine_module_loader_test(unload module_unload_test.cpp)
endif()

if(WIN32)
  # Registers the module by hand in a Wine prefix of its own, which the first run makes.
  add_executable(tessarine_module_wine_tests
    module_com_test.cpp module_type_library_test.cpp module_resources_test.cpp module_path_main.cpp)
  target_link_libraries(tessarine_module_wine_tests PRIVATE tessarine_platform version GTest::gtest)
  add_dependencies(tessarine_module_wine_tests tessarine_module)
  tessarine_warnings(tessarine_module_wine_tests)
  add_test(NAME module_wine COMMAND tessarine_module_wine_tests --gtest_brief=1 ${module_path})
  set_tests_properties(module_wine PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-module-prefix"
    TIMEOUT 300)
  tessarine_stop_wine_after(module_wine ${CMAKE_BINARY_DIR}/wine-module-prefix)
endif()

if(WIN32)
  # Registers the module with its own DllRegisterServer, in a Wine prefix of its own, and calls
  # it across apartments through the proxies that its type library makes.
  tessarine_module_loader_test(apartments module_apartments_test.cpp)
  target_link_libraries(tessarine_module_apartments_tests PRIVATE ole32 oleaut32)
  set_tests_properties(module_apartments PROPERTIES FIXTURES_REQUIRED cups TIMEOUT 300
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-apartments-prefix;CUPS_SERVER=${TESSARINE_CUPS_SERVER}")
  tessarine_stop_wine_after(module_apartments ${CMAKE_BINARY_DIR}/wine-apartments-prefix)
endif()

# The POSIX registry store (SQLite) under real use: its semantics, registration of the real
# shared library into it, a registration killed half way, and registrations from several
# processes at once.
if(WIN32 OR NOT TARGET tessarine_module)
  return()
endif()

find_package(SQLite3 REQUIRED)
add_executable(tessarine_registry_store_tests registry_store_test.cpp)
target_link_libraries(tessarine_registry_store_tests PRIVATE tessarine_platform SQLite::SQLite3 GTest::gtest)
add_dependencies(tessarine_registry_store_tests tessarine_module)
tessarine_warnings(tessarine_registry_store_tests)
add_test(NAME registry_store
         COMMAND tessarine_registry_store_tests --gtest_brief=1 ${CMAKE_BINARY_DIR}/bin/libtessarine.so)
set_tests_properties(registry_store PROPERTIES TIMEOUT 300)

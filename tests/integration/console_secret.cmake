# The client's password prompt at a real terminal (a pseudo-terminal; under Wine, Wine's
# console on it): the typed secret reaches the logon as its UTF-8 and is not echoed.
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  return()
endif()
add_executable(tessarine_console_secret_probe console_secret_probe.cpp)
target_link_libraries(tessarine_console_secret_probe PRIVATE tessarine_platform)
tessarine_warnings(tessarine_console_secret_probe)
if(WIN32)
  target_link_options(tessarine_console_secret_probe PRIVATE -static)
  add_test(NAME console_secret
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/console_secret.py
                   ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh $<TARGET_FILE:tessarine_console_secret_probe>)
  # --password-stdin with the console as standard input reads the console's characters too.
  add_test(NAME console_secret_stdin
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/console_secret.py --echoed
                   ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh $<TARGET_FILE:tessarine_console_secret_probe>
                   --password-stdin)
  add_test(NAME console_secret_piped
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/console_secret_piped.py
                   ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh $<TARGET_FILE:tessarine_console_secret_probe>)
  set_tests_properties(console_secret_stdin PROPERTIES TIMEOUT 180)
  # Run without HOME, as a service or a CI job may be: Wine's prefix is still found.
  set_tests_properties(console_secret_piped PROPERTIES ENVIRONMENT_MODIFICATION "HOME=unset:")
else()
  add_test(NAME console_secret
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/console_secret.py
                   $<TARGET_FILE:tessarine_console_secret_probe>)
  add_test(NAME console_secret_piped
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/console_secret_piped.py
                   $<TARGET_FILE:tessarine_console_secret_probe>)
endif()
set_tests_properties(console_secret PROPERTIES TIMEOUT 180)
set_tests_properties(console_secret_piped PROPERTIES TIMEOUT 600)

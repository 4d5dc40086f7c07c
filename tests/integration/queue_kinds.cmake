# Queues of the kinds that users' machines have (scripts/queue-kinds.sh: drivers' queues, a class
# as the default, IPP printers, a second scheduler's queue), on a scheduler of their own, with the
# tessarine client: natively, and under Wine with the Windows DLL in a prefix of its own (Wine's
# spooler takes its printers from the scheduler that it finds).
if(NOT TARGET tessarine OR NOT TARGET tessarine_module OR NOT DEFINED TESSARINE_SOCKET_DIR)
  return()
endif()

set(queue_kinds_dir ${CMAKE_CURRENT_BINARY_DIR}/queue-kinds)
set(queue_kinds_server ${TESSARINE_SOCKET_DIR}/kinds.sock)
add_test(NAME queue_kinds_start
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/queue-kinds.sh start ${queue_kinds_dir} ${TESSARINE_SOCKET_DIR})
add_test(NAME queue_kinds_stop COMMAND ${PROJECT_SOURCE_DIR}/scripts/queue-kinds.sh stop ${queue_kinds_dir})
set_tests_properties(queue_kinds_start PROPERTIES FIXTURES_SETUP queue_kinds TIMEOUT 90)
set_tests_properties(queue_kinds_stop PROPERTIES FIXTURES_CLEANUP queue_kinds TIMEOUT 60)

if(WIN32)
  string(REPLACE "/" "\\" queue_kinds_module "Z:${CMAKE_BINARY_DIR}/bin/Tessarine.dll")
  set(queue_kinds_prefix ${CMAKE_CURRENT_BINARY_DIR}/wine-queue-kinds)
  add_test(NAME queue_kinds
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/queue_kinds.sh wine ${queue_kinds_dir} ${queue_kinds_module}
                   ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${CMAKE_BINARY_DIR}/bin/tessarine.exe)
  set_tests_properties(queue_kinds PROPERTIES FIXTURES_REQUIRED queue_kinds TIMEOUT 300
    ENVIRONMENT "CUPS_SERVER=${queue_kinds_server};WINEPREFIX=${queue_kinds_prefix}")
  tessarine_stop_wine_after(queue_kinds ${queue_kinds_prefix})
else()
  add_test(NAME queue_kinds
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/queue_kinds.sh native ${queue_kinds_dir}
                   ${CMAKE_BINARY_DIR}/bin/libtessarine.so ${CMAKE_BINARY_DIR}/bin/tessarine)
  set_tests_properties(queue_kinds PROPERTIES FIXTURES_REQUIRED queue_kinds TIMEOUT 120
    ENVIRONMENT "CUPS_SERVER=${queue_kinds_server}")
endif()

# The private CUPS scheduler with emulated printers A, B and C (B the default), as the ctest
# fixture `cups`. A test that needs it:
#   set_tests_properties(my_test PROPERTIES FIXTURES_REQUIRED cups
#                        ENVIRONMENT "CUPS_SERVER=${TESSARINE_CUPS_SERVER}")
# Each job's bytes land in ${TESSARINE_CUPS_RIG_DIR}/received/NAME/job-N.bin. Tests that count
# jobs, that add or change queues, or that expect exactly the printers A, B and C should also
# take RESOURCE_LOCK cups, since the fixture's printers are shared.
# The scheduler is the native cupsd for every preset: Wine's spooler reaches it through the same
# CUPS_SERVER.
# TESSARINE_CUPS_RIG_DIR and TESSARINE_CUPS_SERVER are set in tests/CMakeLists.txt.
set(TESSARINE_CUPS_RIG_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/cups-rig.sh)

# A scheduler of some tests' own: tessarine_cups_rig(NAME DIR FIXTURE [ARGUMENT...]) adds the
# test NAME_start (`cups-rig.sh start DIR ARGUMENT...`, its socket ${TESSARINE_SOCKET_DIR}/NAME.sock,
# which it sets as NAME_server) as the setup of FIXTURE and NAME_stop as its cleanup.
function(tessarine_cups_rig name dir fixture)
  set(socket ${TESSARINE_SOCKET_DIR}/${name}.sock)
  set(${name}_server ${socket} PARENT_SCOPE)
  # The script by its path here, as the function is called from other folders too.
  set(script ${PROJECT_SOURCE_DIR}/scripts/cups-rig.sh)
  add_test(NAME ${name}_start COMMAND ${script} start ${dir} --socket ${socket} ${ARGN})
  add_test(NAME ${name}_stop COMMAND ${script} stop ${dir})
  set_tests_properties(${name}_start PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT 60)
  set_tests_properties(${name}_stop PROPERTIES FIXTURES_CLEANUP ${fixture} TIMEOUT 30)
endfunction()

tessarine_cups_rig(cups_rig ${TESSARINE_CUPS_RIG_DIR} cups)  # on ${TESSARINE_CUPS_SERVER}

# The rig itself: a job sent with lp reaches the emulated printer byte for byte.
add_test(NAME cups_rig_delivers_job_bytes
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/cups_rig_check.sh ${TESSARINE_CUPS_RIG_DIR})
set_tests_properties(cups_rig_delivers_job_bytes PROPERTIES
  FIXTURES_REQUIRED cups RESOURCE_LOCK cups TIMEOUT 60
  ENVIRONMENT "CUPS_SERVER=${TESSARINE_CUPS_SERVER}")

# Starts of the rig that fail or are interrupted stop what they started (rigs of their own, in
# a folder of their own; once, natively: the script is the same for every preset).
if(NOT WIN32)
  add_test(NAME cups_rig_failed_starts COMMAND ${CMAKE_CURRENT_LIST_DIR}/cups_rig_start_check.sh)
  set_tests_properties(cups_rig_failed_starts PROPERTIES TIMEOUT 120)
endif()

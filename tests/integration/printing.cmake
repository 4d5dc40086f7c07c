# Printing end to end: raw jobs through this platform's own spooler (CUPS natively, Wine's
# spooler for the Windows builds) to the rig's emulated printers.
file(GLOB printing_test_sources CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/printing/*.cpp ${CMAKE_CURRENT_LIST_DIR}/printing/${TESSARINE_PLATFORM_FORM}/*.cpp)

function(tessarine_printing_program name)
  add_executable(${name} ${printing_test_sources})
  if(NOT WIN32)
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/throwaway_user.cpp)
  endif()
  target_link_libraries(${name} PRIVATE tessarine_logic GTest::gtest_main)
  tessarine_warnings(${name})
endfunction()

tessarine_printing_program(tessarine_printing_tests)
if(WIN32)
  set(printing_rig_dir "Z:${TESSARINE_CUPS_RIG_DIR}")
else()
  set(printing_rig_dir "${TESSARINE_CUPS_RIG_DIR}")
endif()

add_test(NAME printing_end_to_end
         COMMAND tessarine_printing_tests --gtest_brief=1 --gtest_filter=-CupsJobWithoutScheduler.*:CupsJobWithLimits.*:CupsQueueStates.*:CupsPasswordScheduler.*:CupsSchedulerChanges.*:NarrowFamily.*:WineRefusedJob.*)
set_tests_properties(printing_end_to_end PROPERTIES
  FIXTURES_REQUIRED cups RESOURCE_LOCK cups TIMEOUT 300
  ENVIRONMENT "CUPS_SERVER=${TESSARINE_CUPS_SERVER};TESSARINE_CUPS_RIG_DIR=${printing_rig_dir}")
if(WIN32)
  # Wine's spooler takes its printer list from the scheduler that each of its programs finds,
  # so the printing tests have a prefix of their own: a program of the shared prefix that finds
  # another scheduler (or none) cannot take the rig's printers away from them.
  set(printing_prefix ${CMAKE_CURRENT_BINARY_DIR}/wine-printing)
  tessarine_wine_prefix(printing_wine ${printing_prefix} wine_printing tessarine_printing_win98.exe)
  set_tests_properties(printing_end_to_end PROPERTIES FIXTURES_REQUIRED "cups;wine_printing"
    ENVIRONMENT "CUPS_SERVER=${TESSARINE_CUPS_SERVER};TESSARINE_CUPS_RIG_DIR=${printing_rig_dir};WINEPREFIX=${printing_prefix}")
endif()

if(NOT WIN32)
  # A socket where no scheduler listens.
  add_test(NAME printing_without_scheduler
           COMMAND tessarine_printing_tests --gtest_brief=1 --gtest_filter=CupsJobWithoutScheduler.*)
  set_tests_properties(printing_without_scheduler PROPERTIES TIMEOUT 120
    ENVIRONMENT "CUPS_SERVER=${TESSARINE_SOCKET_DIR}/no-scheduler.sock")
  # A scheduler that takes the connection and never answers: the open gives up after its time limit.
  add_test(NAME printing_silent_scheduler
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/printing/silent-scheduler.sh ${TESSARINE_SOCKET_DIR}/silent-printing.sock
                   $<TARGET_FILE:tessarine_printing_tests> --gtest_brief=1 --gtest_filter=CupsJobWithoutScheduler.*)
  set_tests_properties(printing_silent_scheduler PROPERTIES TIMEOUT 120)
  # A scheduler with limits that users' machines have: one active job at a time, requests of at
  # most 1 MiB.
  set(printing_limits_rig ${CMAKE_CURRENT_BINARY_DIR}/limits-rig)
  tessarine_cups_rig(printing_limits_rig ${printing_limits_rig} cups_limits
                     --conf "MaxJobs 1" --conf "MaxRequestSize 1m")
  add_test(NAME printing_scheduler_limits
           COMMAND tessarine_printing_tests --gtest_brief=1 --gtest_filter=CupsJobWithLimits.*)
  set_tests_properties(printing_scheduler_limits PROPERTIES FIXTURES_REQUIRED cups_limits TIMEOUT 300
    ENVIRONMENT "CUPS_SERVER=${printing_limits_rig_server};TESSARINE_CUPS_RIG_DIR=${printing_limits_rig}")
  # Queues in the states and settings that administrators give them, each added by its test on
  # a scheduler whose policies refuse every user but one that does not exist the creation of
  # jobs (no-new-jobs) or the sending of their documents (no-documents).
  set(printing_states_rig ${CMAKE_CURRENT_BINARY_DIR}/states-rig)
  set(refused_to_all --conf "AuthType Default" --conf "Require user tsrnobodyprints" --conf "</Limit>"
                     --conf "<Limit All>" --conf "Order deny,allow" --conf "</Limit>" --conf "</Policy>")
  tessarine_cups_rig(printing_states_rig ${printing_states_rig} cups_states
                     --conf "<Policy no-new-jobs>" --conf "<Limit Create-Job Print-Job>" ${refused_to_all}
                     --conf "<Policy no-documents>" --conf "<Limit Send-Document>" ${refused_to_all} "S*")
  add_test(NAME printing_queue_states
           COMMAND tessarine_printing_tests --gtest_brief=1 --gtest_filter=CupsQueueStates.*)
  set_tests_properties(printing_queue_states PROPERTIES FIXTURES_REQUIRED cups_states TIMEOUT 300
    ENVIRONMENT "CUPS_SERVER=${printing_states_rig_server};TESSARINE_CUPS_RIG_DIR=${printing_states_rig}")
  # A scheduler that asks every user for a password to create a job or to list its queues, as
  # one does where peer credentials are not taken (as for a scheduler elsewhere on the network).
  set(printing_password_rig ${CMAKE_CURRENT_BINARY_DIR}/password-rig)
  tessarine_cups_rig(printing_password_rig ${printing_password_rig} cups_password
                     --files-conf "PeerCred off" --conf "DefaultPolicy password" --conf "<Policy password>"
                     --conf "<Limit Create-Job Print-Job CUPS-Get-Printers>" --conf "AuthType Basic"
                     --conf "Require valid-user" --conf "</Limit>" --conf "<Limit All>" --conf "Order deny,allow"
                     --conf "</Limit>" --conf "</Policy>" S)
  add_test(NAME printing_password_scheduler
           COMMAND tessarine_printing_tests --gtest_brief=1 --gtest_filter=CupsPasswordScheduler.*)
  set_tests_properties(printing_password_scheduler PROPERTIES FIXTURES_REQUIRED cups_password TIMEOUT 120
    ENVIRONMENT "CUPS_SERVER=${printing_password_rig_server};TESSARINE_CUPS_RIG_DIR=${printing_password_rig}")
  # A scheduler of these tests' own, which they stop, freeze and start again under one Printers
  # object, with the emulated printers P and Q (the default); HOME is the tests' own, for the
  # user's lpoptions.
  set(printing_changes_rig ${CMAKE_CURRENT_BINARY_DIR}/changes-rig)
  tessarine_cups_rig(printing_changes_rig ${printing_changes_rig} cups_changes P "Q*")
  add_test(NAME printing_scheduler_changes
           COMMAND tessarine_printing_tests --gtest_brief=1 --gtest_filter=CupsSchedulerChanges.*)
  set_tests_properties(printing_scheduler_changes PROPERTIES FIXTURES_REQUIRED cups_changes TIMEOUT 300
    ENVIRONMENT "CUPS_SERVER=${printing_changes_rig_server};TESSARINE_CUPS_RIG_DIR=${printing_changes_rig};HOME=${CMAKE_CURRENT_BINARY_DIR}/changes-home")
else()
  # The narrow family: the same program under another name, which the printing prefix runs with
  # the Windows 98 version.
  tessarine_printing_program(tessarine_printing_win98)
  add_test(NAME printing_narrow_family
           COMMAND tessarine_printing_win98 --gtest_brief=1 --gtest_filter=NarrowFamily.*)
  set_tests_properties(printing_narrow_family PROPERTIES
    FIXTURES_REQUIRED "cups;wine_printing" RESOURCE_LOCK cups TIMEOUT 300
    ENVIRONMENT "CUPS_SERVER=${TESSARINE_CUPS_SERVER};WINEPREFIX=${printing_prefix}")
  # Wine's spooler and a job that the scheduler refuses: a scheduler of its own, whose printer
  # rejects jobs. The test runs in the printing prefix, after the other printing programs there
  # (the lock), as two programs that print at once in one prefix spoil each other's jobs.
  set(printing_refusing_rig ${CMAKE_CURRENT_BINARY_DIR}/refusing-rig)
  tessarine_cups_rig(printing_refusing_rig ${printing_refusing_rig} cups_refusing Rejecting)
  add_test(NAME printing_refusing_rig_reject COMMAND cupsreject Rejecting)
  set_tests_properties(printing_refusing_rig_reject PROPERTIES FIXTURES_REQUIRED cups_refusing
    FIXTURES_SETUP cups_refusing_rejects TIMEOUT 30 ENVIRONMENT "CUPS_SERVER=${printing_refusing_rig_server}")
  add_test(NAME printing_wine_refused_job
           COMMAND tessarine_printing_tests --gtest_brief=1 --gtest_filter=WineRefusedJob.*)
  set_tests_properties(printing_wine_refused_job PROPERTIES
    FIXTURES_REQUIRED "cups_refusing;cups_refusing_rejects;wine_printing" RESOURCE_LOCK cups TIMEOUT 120
    ENVIRONMENT "CUPS_SERVER=${printing_refusing_rig_server};WINEPREFIX=${printing_prefix}")
endif()

# The printer list through the platform's own forms, against the rig's printers A, B and C
# (B the default): natively over CUPS; under Wine through Windows' spooler, once as an NT-family
# program (wide calls) and once as a Windows 98 program (narrow calls), in a private prefix.
foreach(target tessarine_listing_test tessarine_listing_win98_test)
  if(target STREQUAL tessarine_listing_win98_test AND NOT WIN32)
    continue()
  endif()
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/listing_test.cpp)
  target_link_libraries(${target} PRIVATE tessarine_logic GTest::gtest_main)
  tessarine_warnings(${target})
endforeach()

set(listing_no_scheduler ${TESSARINE_SOCKET_DIR}/no-scheduler.sock)

if(NOT WIN32)
  add_test(NAME listing_with_rig COMMAND tessarine_listing_test --gtest_filter=ListingWithRig.*)
  set_tests_properties(listing_with_rig PROPERTIES FIXTURES_REQUIRED cups RESOURCE_LOCK cups TIMEOUT 60
    ENVIRONMENT "CUPS_SERVER=${TESSARINE_CUPS_SERVER};TESSARINE_EXPECT_FAMILY=wide")
  add_test(NAME listing_without_scheduler COMMAND tessarine_listing_test --gtest_filter=ListingWithoutScheduler.*)
  set_tests_properties(listing_without_scheduler PROPERTIES TIMEOUT 60
    ENVIRONMENT "CUPS_SERVER=${listing_no_scheduler};TESSARINE_EXPECT_ERROR=1722")
  # A scheduler that takes the connection and never answers: the list gives up after its time
  # limit (libcups' default connection would wait for minutes).
  add_test(NAME listing_silent_scheduler
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/printing/silent-scheduler.sh ${TESSARINE_SOCKET_DIR}/silent-listing.sock
                   $<TARGET_FILE:tessarine_listing_test> --gtest_filter=ListingWithoutScheduler.*)
  set_tests_properties(listing_silent_scheduler PROPERTIES TIMEOUT 90 ENVIRONMENT "TESSARINE_EXPECT_ERROR=1722")
  # One that begins to answer and falls silent in the middle of its answer: the same.
  add_test(NAME listing_scheduler_silent_in_its_answer
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/printing/silent-scheduler.sh --part
                   ${TESSARINE_SOCKET_DIR}/silent-answer.sock
                   $<TARGET_FILE:tessarine_listing_test> --gtest_filter=ListingWithoutScheduler.*)
  set_tests_properties(listing_scheduler_silent_in_its_answer PROPERTIES TIMEOUT 90
    ENVIRONMENT "TESSARINE_EXPECT_ERROR=1722")

  # The POSIX forms themselves: the spooler records, the device entry and the code pages.
  add_executable(tessarine_posix_forms_test ${CMAKE_CURRENT_LIST_DIR}/posix_forms_test.cpp)
  target_link_libraries(tessarine_posix_forms_test PRIVATE tessarine_platform GTest::gtest_main)
  tessarine_warnings(tessarine_posix_forms_test)
  add_test(NAME posix_forms COMMAND tessarine_posix_forms_test
           --gtest_filter=-DeviceEntryOfANameWithAComma.*:DiscoveredPrinter.*)
  set_tests_properties(posix_forms PROPERTIES FIXTURES_REQUIRED cups RESOURCE_LOCK cups TIMEOUT 60
    ENVIRONMENT "CUPS_SERVER=${TESSARINE_CUPS_SERVER};TESSARINE_NO_SCHEDULER=${listing_no_scheduler}")
  # A network printer that DNS-SD advertises beside the rig's queues, in namespaces of its own.
  add_test(NAME posix_forms_dns_sd_printer
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/dns-sd-printer.sh ${TESSARINE_SOCKET_DIR}/dns-sd OfficeLaser
                   $<TARGET_FILE:tessarine_posix_forms_test> --gtest_filter=DiscoveredPrinter.*)
  set_tests_properties(posix_forms_dns_sd_printer PROPERTIES FIXTURES_REQUIRED cups RESOURCE_LOCK cups TIMEOUT 90
    SKIP_RETURN_CODE 77
    ENVIRONMENT "CUPS_SERVER=${TESSARINE_CUPS_SERVER};TESSARINE_DISCOVERED_PRINTER=OfficeLaser")
  # A scheduler of its own whose default queue has a comma in its name.
  set(comma_rig ${CMAKE_CURRENT_BINARY_DIR}/comma-rig)
  tessarine_cups_rig(comma_rig ${comma_rig} cups_comma Lab "Lab,2*")
  add_test(NAME posix_forms_comma_default
           COMMAND tessarine_posix_forms_test --gtest_filter=DeviceEntryOfANameWithAComma.*)
  set_tests_properties(posix_forms_comma_default PROPERTIES FIXTURES_REQUIRED cups_comma TIMEOUT 60
    ENVIRONMENT "CUPS_SERVER=${comma_rig_server}")
  # Schedulers on loopback that answer in the ways the rig's cannot be made to.
  add_executable(tessarine_answering_scheduler_test ${CMAKE_CURRENT_LIST_DIR}/answering_scheduler_test.cpp)
  target_link_libraries(tessarine_answering_scheduler_test PRIVATE tessarine_platform GTest::gtest_main)
  tessarine_warnings(tessarine_answering_scheduler_test)
  add_test(NAME listing_answering_schedulers COMMAND tessarine_answering_scheduler_test)
  set_tests_properties(listing_answering_schedulers PROPERTIES TIMEOUT 120
    ENVIRONMENT "TESSARINE_ANSWERING_SCHEDULER=${CMAKE_CURRENT_LIST_DIR}/printing/answering-scheduler.py")
else()
  set(listing_prefix ${CMAKE_CURRENT_BINARY_DIR}/wine-listing)
  tessarine_wine_prefix(listing_wine ${listing_prefix} wine_listing tessarine_listing_win98_test.exe)
  foreach(family wide narrow)
    set(target tessarine_listing_test)
    if(family STREQUAL narrow)
      set(target tessarine_listing_win98_test)
    endif()
    add_test(NAME listing_wine_${family} COMMAND ${target} --gtest_filter=ListingWithRig.*)
    set_tests_properties(listing_wine_${family} PROPERTIES FIXTURES_REQUIRED "cups;wine_listing" TIMEOUT 120
      RESOURCE_LOCK "wine_listing;cups"
      ENVIRONMENT "WINEPREFIX=${listing_prefix};CUPS_SERVER=${TESSARINE_CUPS_SERVER};TESSARINE_EXPECT_FAMILY=${family}")
    # Wine's spooler finds no scheduler: an empty list, and the text of the code it left.
    add_test(NAME listing_wine_${family}_without_scheduler COMMAND ${target} --gtest_filter=ListingWithoutScheduler.*)
    set_tests_properties(listing_wine_${family}_without_scheduler PROPERTIES FIXTURES_REQUIRED wine_listing
      TIMEOUT 120 RESOURCE_LOCK wine_listing
      ENVIRONMENT "WINEPREFIX=${listing_prefix};CUPS_SERVER=${listing_no_scheduler};TESSARINE_EXPECT_FAMILY=${family}")
  endforeach()
  # A scheduler of its own whose queues and default change while the program runs.
  set(listing_changes_rig ${CMAKE_CURRENT_BINARY_DIR}/listing-changes-rig)
  tessarine_cups_rig(listing_changes_rig ${listing_changes_rig} cups_listing_changes L "M*")
  add_test(NAME listing_wine_changes COMMAND tessarine_listing_test --gtest_filter=WineListingOfItsStart.*)
  set_tests_properties(listing_wine_changes PROPERTIES FIXTURES_REQUIRED "cups_listing_changes;wine_listing"
    TIMEOUT 120 RESOURCE_LOCK wine_listing
    ENVIRONMENT "WINEPREFIX=${listing_prefix};CUPS_SERVER=${listing_changes_rig_server};TESSARINE_CHANGES_DONE=${listing_changes_rig}/changed")
endif()

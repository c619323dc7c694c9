# SPDX-License-Identifier: MIT
# The meter link on a real Linux HID stack: a guest kernel under QEMU, where
# uhid_meter makes the meter (and a keyboard) with uhid, and joulix-cli and the
# controller driver reach them through hidraw, hidapi-hidraw and udev. Skipped
# (status 77) where QEMU cannot run at all.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(uhid_meter realhid/uhid_meter.c)
  set_target_properties(uhid_meter PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
  joulix_target_defaults(uhid_meter)

  add_executable(realhid_driver realhid/realhid_driver.cpp)
  target_link_libraries(realhid_driver PRIVATE Qt6::Test joulix_operation)
  target_include_directories(realhid_driver PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  joulix_target_defaults(realhid_driver)

  add_test(NAME test_real_hid_stack
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/realhid/run_realhid.sh ${CMAKE_BINARY_DIR}/realhid
            $<TARGET_FILE:joulix-cli> $<TARGET_FILE:uhid_meter> $<TARGET_FILE:realhid_driver>)
  set_tests_properties(test_real_hid_stack PROPERTIES TIMEOUT 540 SKIP_RETURN_CODE 77)
  add_custom_target(realhid_programs DEPENDS joulix-cli uhid_meter realhid_driver)
endif()

# The install lists name real packages, so the scripts install and refresh
# nothing when everything is present.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_test(NAME test_package_names COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/realhid/check_package_names.sh ${CMAKE_SOURCE_DIR})
endif()

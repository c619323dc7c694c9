# SPDX-License-Identifier: MIT
# Screen tests: the window shell and the user's flows through the pages,
# driven by clicks on the real widgets, against the simulated meter.
set(_screens_env ${JOULIX_SIM_ENV})

joulix_add_test(test_screen_shell
  SOURCES screens/test_screen_shell.cpp screens/screen_test_util.h
  LIBS joulix_app_window
  ENV ${_screens_env})

if(TARGET joulix_sim)
  joulix_add_test(test_screen_flows
    SOURCES screens/test_screen_flows.cpp screens/screen_test_util.h
    LIBS joulix_app_window
    ENV ${_screens_env}
    TIMEOUT 180)
  add_dependencies(test_screen_flows joulix_sim)

  joulix_add_test(test_csv_open_keys
    SOURCES screens/test_csv_open_keys.cpp screens/screen_test_util.h
    LIBS joulix_app_window
    ENV ${_screens_env})
  add_dependencies(test_csv_open_keys joulix_sim)
endif()

# The screenshot walk (not a test; see the file's head).
if(TARGET joulix_sim)
  add_executable(screens_tour screens/screens_tour.cpp screens/screen_test_util.h)
  target_link_libraries(screens_tour PRIVATE Qt6::Test joulix_app_window)
  target_include_directories(screens_tour PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  joulix_target_defaults(screens_tour)
endif()

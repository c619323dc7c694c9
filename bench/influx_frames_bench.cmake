# SPDX-License-Identifier: MIT
# The window's frame times while it sends 10 full downloads to a local
# influxd (prints figures; not a test). Linux only, like the tests that start
# the server.
if(NOT WIN32)
  find_package(Qt6 REQUIRED COMPONENTS Network Test)
  add_executable(influx_frames_bench influx_frames_bench.cpp)
  target_link_libraries(influx_frames_bench PRIVATE Qt6::Test Qt6::Network joulix_app_window)
  target_include_directories(influx_frames_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(influx_frames_bench PRIVATE JOULIX_SIM_LIBRARY="$<TARGET_FILE:joulix_sim>")
  add_dependencies(influx_frames_bench joulix_sim)
  joulix_target_defaults(influx_frames_bench)
endif()

# SPDX-License-Identifier: MIT
# Sending 10 full downloads to a real InfluxDB (Debian's influxd) through the
# sender, beside curl posting the same gzip'd batches (prints figures; not a
# test). Linux only, like the tests that start the server.
if(NOT WIN32)
  find_package(Qt6 REQUIRED COMPONENTS Network Test)
  add_executable(influx_push_bench influx_push_bench.cpp)
  target_link_libraries(influx_push_bench PRIVATE joulix_influx joulix_export Qt6::Network Qt6::Test)
  target_include_directories(influx_push_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  joulix_target_defaults(influx_push_bench)
endif()

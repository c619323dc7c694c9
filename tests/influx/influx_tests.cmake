# SPDX-License-Identifier: MIT
# Downloads into InfluxDB, against a real server the test starts (Debian's
# influxd, which scripts/deps.sh installs). Linux only: the server helper
# queries over Qt's network module, which the Windows build's Qt lacks; the
# Windows sending (libcurl) is checked by scripts/test-windows against the
# same influxd on the build machine.
if(NOT WIN32)
  find_package(Qt6 REQUIRED COMPONENTS Network)
  joulix_add_test(test_influx SOURCES influx/test_influx.cpp operation/logic_on_simulated_meter.h
    LIBS joulix_operation Qt6::Network
    ENV ${JOULIX_SIM_ENV} JOULIX_CLI=$<TARGET_FILE:joulix-cli>
    TIMEOUT 300)
  add_dependencies(test_influx joulix-cli joulix_sim)
  # The README's Grafana query for notes is run as it stands.
  target_compile_definitions(test_influx PRIVATE JOULIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()

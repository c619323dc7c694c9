# SPDX-License-Identifier: MIT
# Operation control tests. Those that reach the meter link load the simulated
# meter instead of the system's hidapi.
set(_operation_sim_env ${JOULIX_SIM_ENV})

joulix_add_test(test_csv_export SOURCES operation/test_csv_export.cpp LIBS joulix_operation)

foreach(_name test_operation_logic test_share_dialog test_operation_e2e test_csv_open test_multi_download)
  joulix_add_test(${_name}
    SOURCES operation/${_name}.cpp operation/fake_platform.h operation/logic_on_simulated_meter.h
    LIBS joulix_operation
    ENV ${_operation_sim_env})
  add_dependencies(${_name} joulix_sim)
endforeach()
# Holds the history's write lock as another program would.
target_link_libraries(test_operation_e2e PRIVATE joulix_sqlite)
# The sigrok sessions it exports are read back with libzip.
target_link_libraries(test_share_dialog PRIVATE joulix_libzip)

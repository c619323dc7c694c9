# SPDX-License-Identifier: MIT
# Download cadence against the simulated meter (prints figures; not a test).
add_executable(meter_bench meter_bench.cpp)
target_link_libraries(meter_bench PRIVATE joulix_meter)
target_include_directories(meter_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(meter_bench PRIVATE JOULIX_SIM_LIBRARY="$<TARGET_FILE:joulix_sim>")
add_dependencies(meter_bench joulix_sim)
joulix_target_defaults(meter_bench)

# SPDX-License-Identifier: MIT
# Several simulated meters downloading side by side (prints figures; not a test).
add_executable(multi_meter_bench multi_meter_bench.cpp)
target_link_libraries(multi_meter_bench PRIVATE joulix_meter)
target_include_directories(multi_meter_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(multi_meter_bench PRIVATE JOULIX_SIM_LIBRARY="$<TARGET_FILE:joulix_sim>")
add_dependencies(multi_meter_bench joulix_sim)
joulix_target_defaults(multi_meter_bench)

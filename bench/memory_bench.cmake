# SPDX-License-Identifier: MIT
# The resident memory per record held, downloaded from the simulated meter and
# opened from CSV, beside bare lists of the same records (prints figures; not
# a test).
add_executable(memory_bench memory_bench.cpp)
target_link_libraries(memory_bench PRIVATE Qt6::Test joulix_app_window joulix_meter)
target_include_directories(memory_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(memory_bench PRIVATE JOULIX_SIM_LIBRARY="$<TARGET_FILE:joulix_sim>")
add_dependencies(memory_bench joulix_sim)
joulix_target_defaults(memory_bench)

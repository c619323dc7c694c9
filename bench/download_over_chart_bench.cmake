# SPDX-License-Identifier: MIT
# A download under the download dialog, over a full chart and over an empty
# one (prints figures; not a test).
add_executable(download_over_chart_bench download_over_chart_bench.cpp)
target_link_libraries(download_over_chart_bench PRIVATE joulix_screens joulix_meter)
target_include_directories(download_over_chart_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(download_over_chart_bench PRIVATE JOULIX_SIM_LIBRARY="$<TARGET_FILE:joulix_sim>")
add_dependencies(download_over_chart_bench joulix_sim)
joulix_target_defaults(download_over_chart_bench)

# SPDX-License-Identifier: MIT
# Chart paint benchmark: our painter, and the same data through Qt Charts
# when that module is installed.
find_package(Qt6 QUIET COMPONENTS Charts)
add_executable(chart_bench chart/chart_bench.cpp)
# The painter figures need only joulix_chart; the panel resize figures need the chart widgets.
target_link_libraries(chart_bench PRIVATE joulix_screens)
if(TARGET Qt6::Charts)
  target_link_libraries(chart_bench PRIVATE Qt6::Charts)
  target_compile_definitions(chart_bench PRIVATE JOULIX_HAVE_QTCHARTS=1)
endif()
joulix_target_defaults(chart_bench)

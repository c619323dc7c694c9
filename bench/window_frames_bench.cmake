# SPDX-License-Identifier: MIT
# The window's frame times while four simulated meters download side by side
# (prints figures; not a test).
add_executable(window_frames_bench window_frames_bench.cpp)
target_link_libraries(window_frames_bench PRIVATE Qt6::Test joulix_app_window)
target_include_directories(window_frames_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(window_frames_bench PRIVATE JOULIX_SIM_LIBRARY="$<TARGET_FILE:joulix_sim>")
add_dependencies(window_frames_bench joulix_sim)
joulix_target_defaults(window_frames_bench)

# SPDX-License-Identifier: MIT
# Start-up to the first painted frame of the device list, beside a bare
# window of the same size started by the same program (prints figures; not a
# test).
add_executable(startup_bench startup_bench.cpp)
target_link_libraries(startup_bench PRIVATE joulix_app_window)
joulix_target_defaults(startup_bench)

# SPDX-License-Identifier: MIT
# Making and writing a sigrok session file, beside a plain write of as many
# bytes (prints figures; not a test).
add_executable(sigrok_bench sigrok_bench.cpp)
target_link_libraries(sigrok_bench PRIVATE joulix_export)
joulix_target_defaults(sigrok_bench)

# SPDX-License-Identifier: MIT
# Exporting and opening a CSV file of a full session, beside the plain
# writes and reads of the same bytes (prints figures; not a test).
add_executable(csv_bench csv_bench.cpp)
target_link_libraries(csv_bench PRIVATE joulix_export)
joulix_target_defaults(csv_bench)

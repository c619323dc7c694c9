# SPDX-License-Identifier: MIT
# Keeping a download in the history, listing the history and the size a
# download takes, beside plain file writes of the same records (prints
# figures; not a test).
add_executable(history_bench history_bench.cpp)
target_link_libraries(history_bench PRIVATE joulix_history joulix_protocol)
joulix_target_defaults(history_bench)

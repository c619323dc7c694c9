# SPDX-License-Identifier: MIT
# The window through many full cycles in one process, printing memory,
# descriptors and threads (a benchmark; scripts/test runs it at a small count
# so that it keeps working).
add_executable(soak soak.cpp)
target_link_libraries(soak PRIVATE Qt6::Test joulix_app_window)
target_include_directories(soak PRIVATE ${CMAKE_SOURCE_DIR}/tests)
joulix_target_defaults(soak)

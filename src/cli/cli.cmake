# SPDX-License-Identifier: MIT
# joulix-cli: the meter link and the CSV export without the window.
add_library(joulix_cli_core STATIC
  cli/cli_options.h cli/cli_options.cpp
  cli/cli_runner.h cli/cli_runner.cpp
)
target_link_libraries(joulix_cli_core PUBLIC joulix_operation joulix_meter joulix_app)
joulix_target_defaults(joulix_cli_core)

add_executable(joulix-cli cli/cli_main.cpp)
target_link_libraries(joulix-cli PRIVATE joulix_cli_core)
joulix_target_defaults(joulix-cli)
install(TARGETS joulix-cli RUNTIME DESTINATION bin)

# SPDX-License-Identifier: MIT
joulix_add_test(test_cli SOURCES cli/test_cli.cpp
  LIBS joulix_cli_core
  ENV "JOULIX_HIDAPI_LIBRARY=$<TARGET_FILE:joulix_sim>;JOULIX_CLI=$<TARGET_FILE:joulix-cli>;JOULIX_APP=$<TARGET_FILE:joulix>"
  TIMEOUT 180)
add_dependencies(test_cli joulix-cli joulix joulix_sim)

joulix_add_test(test_save_file SOURCES cli/test_save_file.cpp LIBS joulix_core)

# SPDX-License-Identifier: MIT
# On Windows the programs stand beside the test, as staged.
if(NOT WIN32)
  set(JOULIX_PROGRAMS_ENV "JOULIX_CLI=$<TARGET_FILE:joulix-cli>;JOULIX_APP=$<TARGET_FILE:joulix>")
endif()
joulix_add_test(test_cli SOURCES cli/test_cli.cpp
  LIBS joulix_cli_core joulix_operation joulix_libzip
  ENV ${JOULIX_SIM_ENV} ${JOULIX_PROGRAMS_ENV}
  TIMEOUT 300)
add_dependencies(test_cli joulix-cli joulix joulix_sim)

joulix_add_test(test_save_file SOURCES cli/test_save_file.cpp LIBS joulix_core)

# collect.conf, the collector's settings file.
if(NOT WIN32)
  set(JOULIX_COLLECT_EXAMPLE_ENV "JOULIX_COLLECT_EXAMPLE=${CMAKE_SOURCE_DIR}/packaging/collect.conf")
endif()
joulix_add_test(test_collect_config SOURCES cli/test_collect_config.cpp LIBS joulix_cli_core
  ENV ${JOULIX_COLLECT_EXAMPLE_ENV})

# Where a server's password or token is found: environment, systemd's
# credentials, the desktop's secret store.
joulix_add_test(test_server_secret SOURCES cli/test_server_secret.cpp LIBS joulix_cli_core)

# The collector as its systemd user unit runs it (packaging/systemd): the
# unit's ExecStart= and LoadCredential=, SIGTERM to stop it, a real influxd
# that takes the credential's password. Needs `joulix-cli collect`; label
# "collect" (ctest -L collect). Linux only: systemd, signals.
if(NOT WIN32)
  find_package(Qt6 REQUIRED COMPONENTS Network)
  joulix_add_test(test_collect_unit SOURCES cli/test_collect_unit.cpp
    LIBS joulix_history Qt6::Network
    ENV ${JOULIX_SIM_ENV} JOULIX_CLI=$<TARGET_FILE:joulix-cli>
        JOULIX_COLLECT_UNIT=${CMAKE_SOURCE_DIR}/packaging/systemd/joulix-collect.service
    TIMEOUT 240)
  add_dependencies(test_collect_unit joulix-cli joulix_sim)
  set_tests_properties(test_collect_unit PROPERTIES LABELS collect)
endif()

# joulix-cli collect and timeline on a bench of simulated meters in their live
# mode (a shared state file, a clock the test steps), with faults: a meter
# unplugged or held, the collector killed, the history locked or its disk
# full, a full meter, a server down for an hour (a real influxd).
if(NOT WIN32)
  joulix_add_test(test_collect SOURCES cli/test_collect.cpp
    LIBS joulix_history joulix_core Qt6::Network joulix_sqlite
    ENV ${JOULIX_SIM_ENV} JOULIX_CLI=$<TARGET_FILE:joulix-cli>
    TIMEOUT 300)
  add_dependencies(test_collect joulix-cli joulix_sim)
endif()

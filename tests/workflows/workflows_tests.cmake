# SPDX-License-Identifier: MIT
# The shared workflows, on the simulated meter.
joulix_add_test(test_workflows SOURCES workflows/test_workflows.cpp LIBS joulix_workflows ENV ${JOULIX_SIM_ENV})
add_dependencies(test_workflows joulix_sim)

# SPDX-License-Identifier: MIT
# The application: start-up sequence.
add_library(joulix_app STATIC
  app/startup_util.h app/startup_util.cpp
  app/window_geometry.h app/window_geometry.cpp
  app/demo_mode.h app/demo_mode.cpp
  app/startup.h app/startup.cpp
)
target_link_libraries(joulix_app PUBLIC joulix_meter Qt6::Core PRIVATE Qt6::Widgets)
# Run from the build tree, the programs find the simulated meter where it is built.
set_property(SOURCE app/demo_mode.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "JOULIX_BUILD_TREE=\"${PROJECT_BINARY_DIR}\""
  "JOULIX_BUILD_SIMULATOR_DIR=\"$<TARGET_FILE_DIR:joulix_sim>\"")
joulix_target_defaults(joulix_app)

add_executable(joulix app/main.cpp)
target_link_libraries(joulix PRIVATE joulix_app joulix_screens)
add_dependencies(joulix joulix_sim) # for --demo from the build tree
joulix_target_defaults(joulix)
install(TARGETS joulix RUNTIME DESTINATION bin)

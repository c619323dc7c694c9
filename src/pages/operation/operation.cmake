# Operation control: state, controller, CSV export.
add_library(joulix_operation STATIC
  pages/operation/operation_platform.h
  pages/operation/operation_state.h pages/operation/operation_state.cpp
)
target_link_libraries(joulix_operation PUBLIC joulix_model Qt6::Gui QCoro6::Core)
joulix_target_defaults(joulix_operation)

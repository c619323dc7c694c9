# SPDX-License-Identifier: MIT
# Operation control: state, controller, CSV export.
add_library(joulix_operation STATIC
  pages/operation/operation_platform.h
  pages/operation/operation_state.h pages/operation/operation_state.cpp
  pages/operation/operation_logic.h pages/operation/operation_logic.cpp
  pages/operation/operation_looks.h
  pages/operation/swallowed_errors.h pages/operation/swallowed_errors.cpp
  pages/operation/chart_document.h pages/operation/chart_document.cpp
  pages/operation/device_controller.h pages/operation/device_controller.cpp
  pages/operation/acquisition_controller.h pages/operation/acquisition_controller.cpp
  utils/csv_export_service.h utils/csv_export_service.cpp
)
target_link_libraries(joulix_operation PUBLIC joulix_meter Qt6::Gui QCoro6::Core)
joulix_target_defaults(joulix_operation)

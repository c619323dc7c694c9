# SPDX-License-Identifier: MIT
# Screens: window shell, dialogs, notifications, pages, chart widgets, chart image export.
add_library(joulix_screens STATIC
  shell/my_app.h shell/my_app.cpp
  shell/icons.h shell/icons.cpp
  shell/theme.h shell/theme.cpp
  shell/dialog_card.h shell/dialog_card.cpp
  shell/dialog_host.h shell/dialog_host.cpp
  shell/notification_host.h shell/notification_host.cpp
  shell/title_bar.h shell/title_bar.cpp
  shell/region_capture.h shell/region_capture.cpp
  shell/screen_platform.h shell/screen_platform.cpp
  shell/shared_logic.h shell/shared_logic.cpp
  pages/home/home_page.h pages/home/home_page.cpp
  pages/operation/operation_page.h pages/operation/operation_page.cpp
  pages/operation/dialog_option_card.h pages/operation/dialog_option_card.cpp
  pages/operation/dialog_sample_rate.h pages/operation/dialog_sample_rate.cpp
  pages/operation/dialog_series_selection.h pages/operation/dialog_series_selection.cpp
  widgets/data_receive_dialog.h widgets/data_receive_dialog.cpp
  widgets/chart/window_size_watch.h widgets/chart/window_size_watch.cpp
  widgets/chart/chart_surface.h widgets/chart/chart_surface.cpp
  widgets/chart/chart_view_state.h widgets/chart/chart_view_state.cpp
  widgets/chart/legend_row.h widgets/chart/legend_row.cpp
  widgets/chart/chart_legend_box.h widgets/chart/chart_legend_box.cpp
  widgets/chart/complete_chart.h widgets/chart/complete_chart.cpp
  widgets/chart_analyse.h widgets/chart_analyse.cpp
  widgets/chart_statistics_panel.h widgets/chart_statistics_panel.cpp
)
qt_add_resources(joulix_screens joulix_screen_icons
  PREFIX /icons
  BASE shell/icons
  FILES
    shell/icons/add_chart.svg shell/icons/arrow_back.svg shell/icons/battery_charging.svg
    shell/icons/bolt.svg shell/icons/check_circle.svg shell/icons/chevron_right.svg
    shell/icons/clear_all.svg shell/icons/delete.svg shell/icons/download.svg
    shell/icons/folder.svg shell/icons/folder_open.svg shell/icons/image.svg shell/icons/info.svg shell/icons/leaf.svg
    shell/icons/refresh.svg shell/icons/settings.svg shell/icons/wind_turbine.svg
)
target_link_libraries(joulix_screens PUBLIC joulix_operation Qt6::Widgets Qt6::Svg)
joulix_target_defaults(joulix_screens)

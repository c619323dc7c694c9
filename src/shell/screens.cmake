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
# The icons are SVG sources rendered into PNG masks at build time, at the
# pixel sizes the screens ask for at 1x, 1.5x and 2x; the program tints them
# and so needs no SVG renderer (Qt for Windows here has none).
set(JOULIX_ICON_NAMES
  add_chart arrow_back battery_charging bolt check_circle chevron_right clear_all delete download
  folder folder_open image info leaf refresh settings wind_turbine)
set(JOULIX_ICON_SIZES 16 18 20 22 24 26 28 30 32 33 36 39 40 44 48 52 56 64 72 96 128)
set(icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(icon_sources)
set(icon_pngs)
foreach(icon IN LISTS JOULIX_ICON_NAMES)
  list(APPEND icon_sources ${CMAKE_CURRENT_SOURCE_DIR}/shell/icons/${icon}.svg)
  foreach(size IN LISTS JOULIX_ICON_SIZES)
    list(APPEND icon_pngs ${icon_dir}/${icon}@${size}.png)
  endforeach()
endforeach()
list(JOIN JOULIX_ICON_SIZES "," icon_size_list)
if(CMAKE_CROSSCOMPILING)
  if(NOT JOULIX_RENDER_ICONS)
    message(FATAL_ERROR "A cross build needs JOULIX_RENDER_ICONS: the icon renderer built for this machine "
                        "(tools/render_icons; scripts/windows builds it)")
  endif()
  set(render_icons ${JOULIX_RENDER_ICONS})
  set(render_icons_dependency ${JOULIX_RENDER_ICONS})
else()
  add_subdirectory(${PROJECT_SOURCE_DIR}/tools/render_icons ${PROJECT_BINARY_DIR}/tools/render_icons)
  set(render_icons $<TARGET_FILE:joulix_render_icons>)
  set(render_icons_dependency joulix_render_icons)
endif()
add_custom_command(OUTPUT ${icon_pngs}
  COMMAND ${render_icons} ${icon_dir} ${icon_size_list} ${icon_sources}
  DEPENDS ${icon_sources} ${render_icons_dependency}
  COMMENT "Rendering the icons into PNG masks"
  VERBATIM)
qt_add_resources(joulix_screens joulix_screen_icons PREFIX /icons BASE ${icon_dir} FILES ${icon_pngs})
target_link_libraries(joulix_screens PUBLIC joulix_operation Qt6::Widgets)
joulix_target_defaults(joulix_screens)

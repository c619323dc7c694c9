# Charting: scales, LTTB, painter, chart panel.
add_library(joulix_chart STATIC
  widgets/chart/chart_scales.h widgets/chart/chart_scales.cpp
  widgets/chart/chart_downsample.h widgets/chart/chart_downsample.cpp
  widgets/chart/chart_series_cache.h widgets/chart/chart_series_cache.cpp
  widgets/chart/chart_line_layer.h widgets/chart/chart_line_layer.cpp
  widgets/chart/complete_chart_painter.h widgets/chart/complete_chart_painter.cpp
  widgets/chart/chart_legend.h widgets/chart/chart_legend.cpp
  widgets/chart/chart_shadow.h
  widgets/chart/window_size_watch.h widgets/chart/window_size_watch.cpp
  widgets/chart/chart_surface.h widgets/chart/chart_surface.cpp
  widgets/chart/legend_row.h widgets/chart/legend_row.cpp
  widgets/chart/chart_legend_box.h widgets/chart/chart_legend_box.cpp
  widgets/chart/complete_chart.h widgets/chart/complete_chart.cpp
  widgets/chart_analyse.h widgets/chart_analyse.cpp
)
target_link_libraries(joulix_chart PUBLIC joulix_operation Qt6::Widgets)
joulix_target_defaults(joulix_chart)
# The line rasteriser's distance loop vectorises only when sqrt sets no errno
# and min/max need not care for NaN or signed zeros (its inputs are finite).
set_source_files_properties(widgets/chart/chart_line_layer.cpp PROPERTIES
  COMPILE_OPTIONS "-fno-math-errno;-ffinite-math-only;-fno-signed-zeros")

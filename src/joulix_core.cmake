# SPDX-License-Identifier: MIT
# joulix_core: the pure part of the application — model and units, the record
# codec, the chart's math and painter. Values in, values out: no singletons, no
# timers, no I/O. It links QtCore and QtGui and nothing else; the check at the
# end of src/CMakeLists.txt fails the build if that changes.
#
# Included by src/CMakeLists.txt and by the fuzz project, so both compile the
# same list. JOULIX_SRC is the src folder.
add_library(joulix_core STATIC
  ${JOULIX_SRC}/core/observable.h
  ${JOULIX_SRC}/model/units.h ${JOULIX_SRC}/model/units.cpp
  ${JOULIX_SRC}/model/energy_model.h ${JOULIX_SRC}/model/energy_model.cpp
  ${JOULIX_SRC}/model/record_filter.h ${JOULIX_SRC}/model/record_filter.cpp
  ${JOULIX_SRC}/model/sampling_interval.h ${JOULIX_SRC}/model/sampling_interval.cpp
  ${JOULIX_SRC}/model/csv_text.h ${JOULIX_SRC}/model/csv_text.cpp
  ${JOULIX_SRC}/model/data_types.h ${JOULIX_SRC}/model/data_types.cpp
  ${JOULIX_SRC}/model/chart_series.h ${JOULIX_SRC}/model/chart_series.cpp
  ${JOULIX_SRC}/model/series_statistics.h ${JOULIX_SRC}/model/series_statistics.cpp
  ${JOULIX_SRC}/model/statistics_report.h ${JOULIX_SRC}/model/statistics_report.cpp
  ${JOULIX_SRC}/model/device_entry.h ${JOULIX_SRC}/model/device_entry.cpp
  ${JOULIX_SRC}/events/app_events.h
  ${JOULIX_SRC}/utils/log_line.h ${JOULIX_SRC}/utils/log_line.cpp
  ${JOULIX_SRC}/core/save_file.h ${JOULIX_SRC}/core/save_file.cpp
  ${JOULIX_SRC}/core/read_file.h ${JOULIX_SRC}/core/read_file.cpp
  ${JOULIX_SRC}/model/csv_reader.h ${JOULIX_SRC}/model/csv_reader.cpp
  ${JOULIX_SRC}/meter/meter_protocol.h
  ${JOULIX_SRC}/meter/record_codec.h ${JOULIX_SRC}/meter/record_codec.cpp
  ${JOULIX_SRC}/meter/download_assembler.h ${JOULIX_SRC}/meter/download_assembler.cpp
  ${JOULIX_SRC}/widgets/chart/chart_scales.h ${JOULIX_SRC}/widgets/chart/chart_scales.cpp
  ${JOULIX_SRC}/widgets/chart/chart_view.h ${JOULIX_SRC}/widgets/chart/chart_view.cpp
  ${JOULIX_SRC}/widgets/chart/chart_overlay.h ${JOULIX_SRC}/widgets/chart/chart_overlay.cpp
  ${JOULIX_SRC}/widgets/chart/chart_downsample.h ${JOULIX_SRC}/widgets/chart/chart_downsample.cpp
  ${JOULIX_SRC}/widgets/chart/chart_series_cache.h ${JOULIX_SRC}/widgets/chart/chart_series_cache.cpp
  ${JOULIX_SRC}/widgets/chart/chart_shadow.h
  ${JOULIX_SRC}/widgets/chart/chart_line_layer.h ${JOULIX_SRC}/widgets/chart/chart_line_layer.cpp
  ${JOULIX_SRC}/widgets/chart/complete_chart_painter.h ${JOULIX_SRC}/widgets/chart/complete_chart_painter.cpp
  ${JOULIX_SRC}/widgets/chart/chart_legend.h ${JOULIX_SRC}/widgets/chart/chart_legend.cpp
)
target_include_directories(joulix_core PUBLIC ${JOULIX_SRC})
target_link_libraries(joulix_core PUBLIC Qt6::Core Qt6::Gui)
joulix_target_defaults(joulix_core)
# The line rasteriser's distance loop vectorises only when sqrt sets no errno
# and min/max need not care for NaN or signed zeros (its inputs are finite).
set_source_files_properties(${JOULIX_SRC}/widgets/chart/chart_line_layer.cpp PROPERTIES
  COMPILE_OPTIONS "-fno-math-errno;-ffinite-math-only;-fno-signed-zeros")

# SPDX-License-Identifier: MIT
joulix_add_test(test_chart_scales SOURCES chart/test_chart_scales.cpp LIBS joulix_chart)
joulix_add_test(test_chart_downsample SOURCES chart/test_chart_downsample.cpp LIBS joulix_chart)
joulix_add_test(test_chart_painter SOURCES chart/test_chart_painter.cpp LIBS joulix_chart)
joulix_add_test(test_chart_panel SOURCES chart/test_chart_panel.cpp LIBS joulix_screens)
joulix_add_test(test_chart_small_windows SOURCES chart/test_chart_small_windows.cpp LIBS joulix_app_window)
joulix_add_test(test_time_window SOURCES chart/test_time_window.cpp LIBS joulix_chart)
joulix_add_test(test_chart_explore SOURCES chart/test_chart_explore.cpp LIBS joulix_screens)
# Again on screens of 1.25, 1.5 and 2 device pixels to the logical one: the
# drag's shifted frames, where every shift and strip is counted in device
# pixels, and the kept picture of a chart that starts part-way into a device
# pixel.
if(NOT WIN32)
  foreach(scale 1.25 1.5 2)
    add_test(NAME test_chart_explore_at_${scale}x
      COMMAND test_chart_explore dragFramesShowWhatTheChartAtRestShows dragFramesOfAThinnedLogJoinUp
              dragPansAndStopsAtTheEnds)
    add_test(NAME test_chart_small_windows_at_${scale}x
      COMMAND test_chart_small_windows dialogAboveTheChartRepaintsNothingOfIt)
    set_tests_properties(test_chart_explore_at_${scale}x test_chart_small_windows_at_${scale}x PROPERTIES TIMEOUT 120
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=${scale};JOULIX_HISTORY_PATH=${CMAKE_BINARY_DIR}/test-data/history.sqlite")
  endforeach()
endif()

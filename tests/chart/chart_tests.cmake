# SPDX-License-Identifier: MIT
joulix_add_test(test_chart_scales SOURCES chart/test_chart_scales.cpp LIBS joulix_chart)
joulix_add_test(test_chart_downsample SOURCES chart/test_chart_downsample.cpp LIBS joulix_chart)
joulix_add_test(test_chart_painter SOURCES chart/test_chart_painter.cpp LIBS joulix_chart)
joulix_add_test(test_chart_panel SOURCES chart/test_chart_panel.cpp LIBS joulix_screens)
joulix_add_test(test_chart_small_windows SOURCES chart/test_chart_small_windows.cpp LIBS joulix_screens)
joulix_add_test(test_time_window SOURCES chart/test_time_window.cpp LIBS joulix_chart)
joulix_add_test(test_chart_explore SOURCES chart/test_chart_explore.cpp LIBS joulix_screens)

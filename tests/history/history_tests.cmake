# SPDX-License-Identifier: MIT
# The download history: the packed records, the database and its failures.
joulix_add_test(test_download_history SOURCES history/test_download_history.cpp LIBS joulix_history joulix_protocol
  joulix_sqlite)
# A meter's runs: continuing or new, new records, starts, marks, timeline.
joulix_add_test(test_history_runs SOURCES history/test_history_runs.cpp LIBS joulix_history joulix_protocol
  joulix_sqlite)
# Notes on kept downloads: kept, changed, removed with their download, sent marks.
joulix_add_test(test_history_notes SOURCES history/test_history_notes.cpp LIBS joulix_history joulix_protocol
  joulix_sqlite)

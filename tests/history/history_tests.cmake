# SPDX-License-Identifier: MIT
# The download history: the packed records, the database and its failures.
joulix_add_test(test_download_history SOURCES history/test_download_history.cpp LIBS joulix_history joulix_protocol
  joulix_sqlite)

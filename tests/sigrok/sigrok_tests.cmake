# SPDX-License-Identifier: MIT
# The sigrok session file, read back with libzip and (not on Windows) with
# Debian's sigrok-cli, which must be installed: without it the test fails.
joulix_add_test(test_sigrok_session SOURCES sigrok/test_sigrok_session.cpp LIBS joulix_export joulix_libzip)

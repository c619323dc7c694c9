# SPDX-License-Identifier: MIT
# The desktop's secret store: gnome-keyring's Secret Service on a private
# session bus the test starts (Linux), the Credential Manager (Windows, under
# Wine in scripts/test-windows).
joulix_add_test(test_secret_store SOURCES secrets/test_secret_store.cpp LIBS joulix_secrets TIMEOUT 60)

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every package scripts/deps.sh installs is a real package: installed (as
# dpkg-query sees it), or with an installable version (as apt-cache policy sees
# it). A virtual name passes neither, and would be "missing" on every run.
#   check_package_names.sh PROJECT_ROOT
set -euo pipefail
JOULIX_ROOT="$1"
source "$JOULIX_ROOT/scripts/deps.sh"
bad=0
for pkg in "${JOULIX_PACKAGES[@]}" "${JOULIX_TEST_PACKAGES[@]}"; do
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    continue
  fi
  candidate="$(apt-cache policy "$pkg" 2>/dev/null | sed -n 's/^ *Candidate: *//p')"
  if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then
    echo "not a real package (not installed, no installable version): $pkg"
    bad=1
  fi
done
if [ "$bad" -eq 0 ]; then
  echo "every package name in scripts/deps.sh is a real package"
fi
exit "$bad"

# SPDX-License-Identifier: MIT
# Sourced by scripts/run and scripts/test: installs the Debian packages that are
# missing (non-interactive; packages already present are skipped, and the
# package lists are only refreshed when something has to be installed).
# Every name is a real package, never a virtual one: dpkg-query never reports a
# virtual package as installed, so it would be "missing" on every call.

# Building and running the application.
JOULIX_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-charts-dev ccache libqt6opengl6-dev qt6-qpa-plugins
  qcoro-qt6-dev libudev-dev libhidapi-hidraw0 libhidapi-libusb0
  libzip-dev libsqlite3-dev qtkeychain-qt6-dev libcurl4-openssl-dev zlib1g-dev
  libgl-dev fonts-dejavu-core
  python3
)

# The checks of scripts/test besides the build: the window under a virtual X
# server, the real HID stack in a QEMU guest (the guest runs busybox and
# systemd-udevd), the Windows sources through the MinGW-w64 cross compiler and
# the fuzzer (clang with its sanitizer and libFuzzer run-time libraries), the
# checks of the Debian package, sigrok-cli, which reads back the sigrok
# session files, InfluxDB 1.x, the server the sending to InfluxDB is
# tested against, and a desktop secret store (a session bus and
# gnome-keyring's Secret Service) where the tests keep its password (the
# tests start both themselves as ordinary processes), and systemd, whose
# systemd-analyze checks the collector's user unit (no running manager needed).
JOULIX_TEST_PACKAGES=(
  xvfb xauth
  sigrok-cli influxdb dbus-daemon dbus-bin gnome-keyring
  qemu-system-x86 busybox-static udev
  g++-mingw-w64-x86-64-posix
  clang libclang-rt-14-dev
  lintian appstream desktop-file-utils systemd
)

# The Windows build and its checks (scripts/windows, scripts/test-windows):
# the cross compiler, apt-get source's unpacker, tclsh that makes SQLite's
# sqlite3.c from its source, NSIS for the installer, Wine to run the programs
# and the X tools that find and photograph their window; influxd and curl,
# the server joulix-cli.exe push is checked against and the client that reads
# the points back.
JOULIX_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix dpkg-dev xz-utils tcl nsis
  wine wine64 xvfb xauth x11-utils imagemagick influxdb curl
)

# The packages of the arguments that are not installed, one per line.
joulix_missing_packages() {
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      echo "$pkg"
    fi
  done
}

joulix_install_deps() {
  local missing=()
  mapfile -t missing < <(joulix_missing_packages "$@")
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

joulix_configure_and_build() {
  local build_dir="$1"
  shift
  cmake -S "$JOULIX_ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
  cmake --build "$build_dir" --parallel "$(nproc)"
}

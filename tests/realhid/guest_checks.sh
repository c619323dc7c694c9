#!/bin/bash
# SPDX-License-Identifier: MIT
# The checks on the real HID stack, run inside the guest (chrooted into the
# host's root, read-only; $SHARE is writable). Each check prints "ok - ..." or
# "not ok - ..."; the last line of $SHARE/result is "RESULT PASS" only when
# every check passed.
set -u
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /var/tmp
mkdir -p /run/udev /tmp/xdg
chmod 700 /tmp/xdg
# udevadm would refuse to trigger and settle in a chroot.
export SYSTEMD_IGNORE_CHROOT=1
export HOME=/tmp XDG_RUNTIME_DIR=/tmp/xdg QT_QPA_PLATFORM=offscreen LANG=C.UTF-8
unset JOULIX_HIDAPI_LIBRARY

failures=0
log() { echo "$*" | tee -a "$SHARE/result"; }
pass() { log "ok - $*"; }
fail() {
  log "not ok - $*"
  failures=$((failures + 1))
}
finish() {
  if [ "$failures" -eq 0 ]; then log "RESULT PASS"; else log "RESULT FAIL ($failures failed)"; fi
  exit 0
}

udevd=/lib/systemd/systemd-udevd
[ -x "$udevd" ] || udevd=/usr/lib/systemd/systemd-udevd
if ! "$udevd" --daemon; then
  fail "systemd-udevd starts"
  finish
fi
udevadm trigger --action=add >/dev/null 2>&1
udevadm settle --timeout=60

# The /dev/hidrawN node of the uhid device with this HID name.
hidraw_named() {
  local node
  for node in /sys/class/hidraw/hidraw*; do
    [ -e "$node/device/uevent" ] || continue
    if grep -qx "HID_NAME=$1" "$node/device/uevent"; then
      echo "/dev/$(basename "$node")"
      return 0
    fi
  done
  return 1
}

# start_device NAME ARGS...: runs uhid_meter ARGS in the background, waits for
# the kernel to start the device and udev to settle; the pid is in $device_pid.
start_device() {
  local name="$1"
  shift
  "$UHID_METER" "$@" >"$SHARE/$name.out" 2>&1 &
  device_pid=$!
  local i
  for i in $(seq 1 200); do
    grep -q ready "$SHARE/$name.out" 2>/dev/null && break
    sleep 0.1
  done
  udevadm settle --timeout=60
  grep -q ready "$SHARE/$name.out"
}

stop_device() {
  kill -TERM "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  udevadm settle --timeout=60
}

# The command report as the meter receives it: code, code, 0x02, 0x01.
command_hex() { printf '%02x%02x0201\n' "$1" "$1"; }

# --- joulix-cli on the real stack ---------------------------------------------
meter_name="USB HID Data Logger"
if ! start_device keyboard keyboard; then
  fail "the uhid keyboard starts"
  finish
fi
keyboard_pid=$device_pid
if ! start_device meter meter --records 300 --wire "$SHARE/cli-wire.txt" --name "$meter_name"; then
  fail "the uhid meter starts"
  finish
fi
meter_pid=$device_pid
meter_node="$(hidraw_named "$meter_name")"
keyboard_node="$(hidraw_named "Generic USB Keyboard")"
echo "meter at $meter_node, keyboard at $keyboard_node"

"$JOULIX_CLI" list >"$SHARE/list.txt" 2>"$SHARE/list.err"
list_status=$?
cat "$SHARE/list.txt"
if [ "$list_status" -eq 0 ] && [ -n "$meter_node" ] && grep "^$meter_node[[:space:]]" "$SHARE/list.txt" | grep -qi "1234"; then
  pass "joulix-cli list shows the meter at $meter_node"
else
  fail "joulix-cli list shows the meter (status $list_status): $(cat "$SHARE/list.err")"
fi
if [ -n "$keyboard_node" ] && ! grep -q -e "^$keyboard_node	" -e "Keyboard" "$SHARE/list.txt"; then
  pass "joulix-cli list leaves out the keyboard at $keyboard_node"
else
  fail "joulix-cli list leaves out the keyboard"
fi

# A download of 300 records: the power column reads 5.00 ... 5.99 in steps of
# 0.01 W (current 1 A) in seconds 1 ... 300; second 0 has no record.
"$JOULIX_CLI" download -o "$SHARE/download.csv" 2>"$SHARE/download.err"
download_status=$?
cat "$SHARE/download.err"
{
  echo "Time (s),Power (W)"
  echo "0,"
  for k in $(seq 0 299); do printf '%d,5.%02d\n' $((k + 1)) $((k % 100)); done
} >"$SHARE/expected.csv"
if [ "$download_status" -eq 0 ] && cmp -s "$SHARE/expected.csv" "$SHARE/download.csv"; then
  pass "joulix-cli download writes the 300 records as CSV"
else
  fail "joulix-cli download writes the 300 records as CSV (status $download_status)"
  diff "$SHARE/expected.csv" "$SHARE/download.csv" | head -n 10
fi
# 3600 bytes are 56 full reports and a 57th with 16 bytes of data and 48 zero
# bytes, which ends the data; then the end of the transfer.
{
  for _ in $(seq 1 57); do command_hex 9; done
  command_hex 10
} >"$SHARE/expected-wire.txt"
if cmp -s "$SHARE/expected-wire.txt" "$SHARE/cli-wire.txt"; then
  pass "the meter received 57 data requests and the end of the transfer, nothing else"
else
  fail "the bytes on the wire of the download"
  diff "$SHARE/expected-wire.txt" "$SHARE/cli-wire.txt" | head -n 10
fi

: >"$SHARE/cli-wire.txt"
"$JOULIX_CLI" set-rate 2 2>"$SHARE/set-rate.err"
status=$?
if [ "$status" -eq 0 ] && [ "$(cat "$SHARE/cli-wire.txt")" = "$(command_hex 2)" ]; then
  pass "joulix-cli set-rate 2 sends command 2"
else
  fail "joulix-cli set-rate 2 sends command 2 (status $status, wire: $(tr '\n' ' ' <"$SHARE/cli-wire.txt")) $(cat "$SHARE/set-rate.err")"
fi

# erase asks for --yes without a terminal in newer versions of the tool.
: >"$SHARE/cli-wire.txt"
"$JOULIX_CLI" erase --yes 2>"$SHARE/erase.err" </dev/null || "$JOULIX_CLI" erase 2>"$SHARE/erase.err" </dev/null
status=$?
if [ "$status" -eq 0 ] && [ "$(cat "$SHARE/cli-wire.txt")" = "$(command_hex 5)" ]; then
  pass "joulix-cli erase sends command 5"
else
  fail "joulix-cli erase sends command 5 (status $status, wire: $(tr '\n' ' ' <"$SHARE/cli-wire.txt")) $(cat "$SHARE/erase.err")"
fi

stop_device "$meter_pid"
stop_device "$keyboard_pid"
if [ -z "$(hidraw_named "$meter_name")" ]; then
  pass "the meter's hidraw node is gone after the unplug"
else
  fail "the meter's hidraw node is gone after the unplug"
fi

# --- the controller on the real stack -----------------------------------------
if [ -n "${REALHID_DRIVER:-}" ]; then
  "$REALHID_DRIVER" "$UHID_METER" "$SHARE" >"$SHARE/driver.txt" 2>&1
  status=$?
  cat "$SHARE/driver.txt"
  if [ "$status" -eq 0 ]; then
    pass "the controller follows hot-plug and an unplug in the middle of a download"
  else
    fail "the controller follows hot-plug and an unplug in the middle of a download (status $status)"
  fi
fi
finish

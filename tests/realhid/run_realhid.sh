#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots Debian's own kernel under QEMU (software emulation) with this machine's
# root file system shared read-only, and runs guest_checks.sh there: the meter
# and a keyboard are made with uhid (uhid_meter), so joulix-cli and the
# controller driver meet real /dev/hidrawN nodes, the real hidapi-hidraw library
# and real udev events.
#
#   run_realhid.sh WORK_DIR JOULIX_CLI UHID_METER DRIVER
#
# WORK_DIR (under the build tree, not under /tmp: the guest mounts a fresh /tmp)
# caches the kernel and the initramfs and holds the results. Exit status: 0 all
# checks passed, 1 a check failed or the guest did not finish, 77 QEMU cannot
# run on this machine at all (the test is skipped).
set -euo pipefail

work="$(mkdir -p "$1" && cd "$1" && pwd)"
cli="$2"
meter="$3"
driver="$4"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
qemu="$(command -v qemu-system-x86_64 || true)"
busybox="$(command -v busybox || true)"
timeout_s="${JOULIX_REALHID_TIMEOUT:-420}"

# The guest mounts fresh file systems on /run and /var/tmp, and a fresh /tmp
# into which it binds back the folders of ours that live there (rh_keep).
keep=()
for path in "$work" "$cli" "$meter" "$driver" "$here"; do
  case "$path" in
  /run/* | /var/tmp/* | /dev/* | /proc/* | /sys/*)
    echo "FAIL: $path is under a folder the guest replaces; build outside /run and /var/tmp"
    exit 1
    ;;
  /tmp/*)
    [ -d "$path" ] && keep+=("$path") || keep+=("$(dirname "$path")")
    ;;
  esac
done
rh_keep="$(IFS=:; echo "${keep[*]:-}")"

if [ -z "$qemu" ] || ! "$qemu" -machine help >/dev/null 2>&1; then
  echo "SKIP: qemu-system-x86_64 cannot run here; the real HID stack is not tested"
  exit 77
fi
for tool in "$busybox" "$(command -v systemd-udevd || echo /lib/systemd/systemd-udevd)"; do
  if [ -z "$tool" ] || [ ! -x "$tool" ]; then
    echo "FAIL: busybox (busybox-static) and systemd-udevd (udev) are needed; scripts/deps.sh installs them"
    exit 1
  fi
done
if ldd "$busybox" >/dev/null 2>&1; then
  echo "FAIL: $busybox is not statically linked; install busybox-static"
  exit 1
fi

# --- the kernel: Debian's image package, unpacked once ------------------------
kdir="$work/kernel"
if ! compgen -G "$kdir/boot/vmlinuz-*" >/dev/null; then
  rm -rf "$kdir" "$work/download"
  mkdir -p "$kdir" "$work/download"
  image_package() {
    apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}'
  }
  image="$(image_package)"
  if [ -z "$image" ]; then
    # A machine whose package lists were never fetched (or were cleaned).
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo -n"
    $sudo apt-get update -qq >/dev/null 2>&1 || true
    image="$(image_package)"
  fi
  if [ -z "$image" ]; then
    echo "FAIL: apt-cache does not know linux-image-amd64's image package (apt-get update?)"
    exit 1
  fi
  echo "fetching $image"
  (cd "$work/download" && apt-get download "$image" >/dev/null 2>&1) || {
    echo "FAIL: apt-get download $image failed"
    exit 1
  }
  dpkg -x "$work/download/"*.deb "$kdir"
  rm -rf "$work/download"
fi
vmlinuz="$(compgen -G "$kdir/boot/vmlinuz-*" | head -n 1)"
modroot="$(compgen -G "$kdir/lib/modules/*" | head -n 1)"

# --- the initramfs: busybox, the modules, init --------------------------------
modules=(virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci netfs fscache
  9pnet 9pnet_virtio 9p hid hid-generic uhid)
initrd="$work/initrd.cpio"
if [ ! -s "$initrd" ] || [ "$here/guest_init.sh" -nt "$initrd" ]; then
  root="$work/initramfs"
  rm -rf "$root"
  mkdir -p "$root"/{bin,dev,proc,sys,newroot,modules}
  cp "$busybox" "$root/bin/busybox"
  for m in "${modules[@]}"; do
    ko="$(find "$modroot" \( -name "$m.ko" -o -name "${m//-/_}.ko" \) | head -n 1)"
    if [ -z "$ko" ]; then
      echo "FAIL: the kernel package has no module $m"
      exit 1
    fi
    cp "$ko" "$root/modules/"
    echo "$(basename "$ko")" >>"$root/modules/order"
  done
  cp "$here/guest_init.sh" "$root/init"
  chmod +x "$root/init"
  (cd "$root" && find . | "$busybox" cpio -o -H newc 2>/dev/null) >"$initrd.part"
  mv "$initrd.part" "$initrd"
fi

# --- the run ------------------------------------------------------------------
share="$work/share"
rm -rf "$share"
mkdir -p "$share"
cat >"$share/params.sh" <<EOF
JOULIX_CLI='$cli'
UHID_METER='$meter'
REALHID_DRIVER='$driver'
GUEST_CHECKS='$here/guest_checks.sh'
SHARE='$share'
EOF

echo "booting $(basename "$vmlinuz") under QEMU (software emulation)"
start=$(date +%s)
status=0
timeout --foreground -k 10 "$timeout_s" "$qemu" -machine q35 -accel tcg -cpu max -smp 2 -m 1536 \
  -nographic -no-reboot -nic none \
  -kernel "$vmlinuz" -initrd "$initrd" \
  -append "console=ttyS0 panic=-1 quiet loglevel=3 rh_share=$share rh_keep=$rh_keep" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -virtfs local,path="$share",mount_tag=share,security_model=none,multidevs=remap \
  </dev/null 2>&1 | tr -d '\r' || status=$?
echo "guest ran $(($(date +%s) - start)) s"

if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "FAIL: the guest did not finish within $timeout_s s"
  exit 1
fi
if ! grep -qx 'RESULT PASS' "$share/result" 2>/dev/null; then
  echo "FAIL: the checks in the guest did not all pass (see above)"
  exit 1
fi
echo "PASS: every check on the real HID stack passed"

#!/bin/busybox sh
# SPDX-License-Identifier: MIT
# /init of the guest's initramfs: loads the modules for 9p and uhid, mounts the
# host's root read-only and the writable share for the results at the same path
# it has on the host, then runs the checks chrooted into the host's root.
# The kernel passes rh_share=PATH from its command line in the environment.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

for ko in $(cat /modules/order); do
  insmod "/modules/$ko" || echo "init: insmod $ko failed"
done

fail() {
  echo "init: $*"
  poweroff -f
}

mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose hostroot /newroot || fail "cannot mount the host's root"
# A fresh /tmp, with the folders of ours that live under the host's /tmp
# (rh_keep, colon-separated) bound back into it from a view of the host's root
# taken before.
mkdir -p /hostroot
mount --bind /newroot /hostroot || fail "cannot bind the host's root"
mount -t tmpfs tmpfs /newroot/tmp || fail "cannot mount /tmp"
old_ifs="$IFS"
IFS=:
for dir in $rh_keep; do
  mkdir -p "/newroot$dir" && mount --bind "/hostroot$dir" "/newroot$dir" || fail "cannot bind $dir"
done
IFS="$old_ifs"
mkdir -p "/newroot$rh_share" 2>/dev/null
mount -t 9p -o trans=virtio,version=9p2000.L,rw share "/newroot$rh_share" || fail "cannot mount the share at $rh_share"
mount --move /dev /newroot/dev
mount --move /proc /newroot/proc
mount --move /sys /newroot/sys

chroot /newroot /bin/bash -c "set -a && . '$rh_share/params.sh' && set +a && exec /bin/bash \"\$GUEST_CHECKS\""
echo "init: the checks ended with status $?"
sync
poweroff -f

#!/usr/bin/env bash
# A tiny disk for the full-disk test: a 12 KiB tmpfs at DIR, seen by Wine as
# drive T:. It holds one 8 KiB backup and not a second.
#   full-disk.sh up DIR     mounts it (again) and links the drive
#   full-disk.sh down DIR   unlinks and unmounts it
# Mounting needs root. Where it is refused, `up` says so and leaves no drive;
# the test then skips itself and says why.
set -uo pipefail
. "$(dirname "$0")/wine-env.sh"
action=$1
dir=$2
drive="$WINEPREFIX/dosdevices/t:"

down() {
  rm -f "$drive"
  if mountpoint -q "$dir"; then umount "$dir"; fi
  rmdir "$dir" 2>/dev/null || true
}

case "$action" in
  up)
    down
    mkdir -p "$dir"
    if mount -t tmpfs -o size=12k,mode=0777 brannox-full-disk "$dir"; then
      ln -s "$dir" "$drive"
      echo "drive T: is a 12 KiB tmpfs at $dir"
    else
      echo "NOTE: cannot mount a tmpfs here; the full-disk test will be skipped"
    fi
    ;;
  down) down ;;
  *) echo "usage: $0 up|down DIR" >&2; exit 2 ;;
esac
exit 0

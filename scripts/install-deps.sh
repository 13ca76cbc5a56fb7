#!/usr/bin/env bash
# Installs everything nesk needs to build, test and run on a Debian machine.
# Idempotent: when every package is present it only checks and exits.
set -eu

PACKAGES=(
  cmake ninja-build g++ libgtest-dev libgmock-dev libssl-dev
  libfox-1.6-dev libx11-dev xvfb xauth xdotool imagemagick x11-utils fonts-dejavu-core fonts-liberation
  ntfs-3g ntfs-3g-dev attr fuse3 faketime openssl python3
  sleuthkit fdisk gdisk qemu-utils hyperfine
  clang clang-format libclang-rt-14-dev python3-xlib dosfstools mtools exfatprogs e2fsprogs btrfs-progs xdg-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

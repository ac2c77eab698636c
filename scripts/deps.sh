#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the demo and the package check need
# (idempotent, quiet). Only this step needs root: as root apt-get runs directly, otherwise
# through sudo; nothing is asked when every package is there.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-private-dev qt6-base-dev-tools libgl-dev
  gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi
  zlib1g-dev libzip-dev libudev-dev libsodium-dev openocd stm32flash stlink-tools
  zip unzip
  xvfb xauth imagemagick
  fonts-dejavu fonts-liberation
  clang libclang-rt-14-dev
  desktop-file-utils appstream dpkg-dev lintian librsvg2-bin shared-mime-info
  openbox x11-utils libxcb1-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "deps.sh: these Debian packages are missing: ${missing[*]}" >&2
      echo "deps.sh: installing them needs root; run this script as root, or install sudo" >&2
      exit 1
    fi
    echo "deps.sh: installing ${missing[*]} through sudo" >&2
    as_root=(sudo)
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

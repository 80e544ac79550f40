#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  ccache                      # a rebuild of unchanged sources costs nothing, here and in CI
  qt6-base-dev libgl-dev
  libasio-dev                 # the serial port, timers and waits of both front ends (header-only)
  nlohmann-json3-dev          # JSON of the records, events and trace (header-only: the Windows build too)
  libssl-dev                  # libcrypto's SHA-256 for the update records (Windows uses bcrypt)
  libgtest-dev libgmock-dev libbenchmark-dev
  librapidcheck-dev           # properties whose failing cases shrink to the few steps that matter
  libpq-dev postgresql        # central records: the client library, and a server of the suite's own
  fonts-wqy-microhei          # the Chinese captions
  fonts-dejavu-extra          # the window's font (DejaVu Sans Condensed), which every caption fits
  lintian man-db file desktop-file-utils  # `make package` and its checks in CI
  xvfb xauth                  # a display for `make run` on a machine without one, and screenshots
  binutils srecord            # reference converters for the conversion benchmark
)
packages+=("$@")              # what a make target adds (make fuzz: clang-16 libfuzzer-16-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Run as root or install sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

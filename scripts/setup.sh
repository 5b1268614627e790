#!/usr/bin/env bash
# Installs what is missing from Debian's packages, then configures and builds
# into the folder given as $1 (default: build) with the CMake options after it.
set -euo pipefail
cd "$(dirname "$0")/.."
packages="cmake make g++ pkg-config libsdl1.2-dev libpng-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev nasm xvfb xauth"
missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y $missing
fi
dir="${1:-build}"
shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"

#!/usr/bin/env bash
# Installs what is missing from Debian's packages, then configures and builds
# into the folder given as $1 (default: build) with the CMake options after it.
#   --test      also installs the test command's tools: Xvfb and xdotool for the
#               real-window tests, clang with its fuzzing runtime, the s390x cross
#               compiler with qemu for the big-endian suite
#   --no-build  installs and stops
# TARVIK_TARGET builds one target instead of all (scripts/run.sh: tarvik);
# TARVIK_JOBS sets the parallel build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
packages="cmake make g++ pkg-config libsdl1.2-dev libpng-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev nasm"
test_packages="xvfb xauth xdotool clang-14 libclang-rt-14-dev g++-s390x-linux-gnu qemu-user"
build=1
while [ "$#" -gt 0 ]; do
  case "$1" in
    --test) packages="$packages $test_packages"; shift ;;
    --no-build) build=0; shift ;;
    *) break ;;
  esac
done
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
[ "$build" -eq 1 ] || exit 0
dir="${1:-build}"
shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$dir" -j"${TARVIK_JOBS:-$(nproc)}" ${TARVIK_TARGET:+--target "$TARVIK_TARGET"}

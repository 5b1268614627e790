#!/usr/bin/env bash
# The suite on a big-endian host: cross-builds for s390x into build-be/ and
# runs every test under qemu user-mode emulation. The test command
# (scripts/test.sh) runs it; by hand, arguments go to ctest (for example:
# -R Dos -j4). TARVIK_JOBS sets the parallel build and test jobs.
#
# Installs the cross compiler and qemu from Debian's packages, then unpacks
# Debian's s390x builds of SDL, libpng, zlib and GoogleTest (and the
# libraries they need at run time) into build-be/sysroot. The host's own
# packages are left as they are. Guest programs are assembled by the host's
# nasm: they are the same on every host.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="$root/build-be"
sysroot="$build/sysroot"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo

host_packages="cmake make pkg-config nasm g++-s390x-linux-gnu qemu-user"
missing=""
for p in $host_packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if ! dpkg --print-foreign-architectures | grep -qx s390x; then
  $sudo dpkg --add-architecture s390x
  $sudo apt-get update
elif [ -z "$(ls /var/lib/apt/lists/*binary-s390x_Packages* 2>/dev/null)" ]; then
  $sudo apt-get update
fi
if [ -n "$missing" ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y $missing
fi

# Development packages (headers and link libraries) and the run-time
# libraries they need, all for s390x.
dev_packages="libsdl1.2-dev libpng-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev"
runtime_roots="libsdl1.2debian libpng16-16 zlib1g libstdc++6 libbenchmark1debian"
stamp="$sysroot/.packages"
want="$dev_packages | $runtime_roots"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  rm -rf "$sysroot" "$build/debs"
  mkdir -p "$sysroot" "$build/debs"
  roots=""
  for p in $runtime_roots; do roots="$roots $p:s390x"; done
  closure="$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
      --no-breaks --no-replaces --no-enhances $roots 2>/dev/null \
      | grep -v '^[ <]' | sort -u | grep -v '^libelogind0')"
  for p in $dev_packages; do closure="$closure $p:s390x"; done
  (cd "$build/debs" && apt-get download $closure)
  for deb in "$build"/debs/*.deb; do
    dpkg-deb -x "$deb" "$sysroot"
  done
  echo "$want" >"$stamp"
fi

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# Programs the tests start themselves find the s390x libraries here too.
export QEMU_LD_PREFIX="$sysroot"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/s390x-toolchain.cmake" \
  -DTARVIK_BE_SYSROOT="$sysroot" >/dev/null
jobs="${TARVIK_JOBS:-$(nproc)}"
cmake --build "$build" -j"$jobs"
cd "$build"
if [ "$#" -eq 0 ]; then
  set -- -j"$jobs"
fi
ctest --output-on-failure "$@"

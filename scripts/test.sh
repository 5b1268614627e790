#!/usr/bin/env bash
# Set up, then build and run the whole suite twice: an optimised build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build. Everything runs headless.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
jobs="$(nproc)"
"$root/scripts/setup.sh" build
(cd build && ctest --output-on-failure -j"$jobs")
"$root/scripts/setup.sh" build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_SANITIZE=ON
# Unit tests set up parts of the machine without tearing them down, so leak
# checking is left to the runs of the whole program (tests/core/program_test.cpp),
# which ignore only the host libraries' allocations (scripts/lsan.supp).
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
(cd build-asan && ctest --output-on-failure -j"$jobs")

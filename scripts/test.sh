#!/usr/bin/env bash
# Set up, then build and run the whole suite three times: an optimised build,
# an AddressSanitizer + UndefinedBehaviorSanitizer build, and a big-endian
# (s390x) cross build under qemu, each replaying the fuzz targets' seeds
# (tests/fuzz); then the fuzz targets themselves for a bounded time
# (scripts/fuzz.sh). Everything runs headless. The phases run one after the
# other, each with every core, so they never compete for them; the time of
# each phase is printed at the end. TARVIK_JOBS sets the parallel jobs,
# TARVIK_FUZZ_SECONDS the time of each fuzz target (default 60).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export TARVIK_JOBS="${TARVIK_JOBS:-$(nproc)}"
jobs="$TARVIK_JOBS"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
start=$SECONDS
phase_start=$SECONDS
report=""
passed=0

# Ends a phase: notes its wall time for the report.
phase_done() {
  report="$report$(printf '%-26s %4d s' "$1" $((SECONDS - phase_start)))"$'\n'
  phase_start=$SECONDS
}

# Runs ctest in a build folder with its output kept to count the tests.
suite() {
  local dir="$1" log="$logs/$2.log"
  shift 2
  (cd "$dir" && ctest --output-on-failure -j"$jobs" "$@") 2>&1 | tee "$log"
  count_passed "$log"
}

# Adds the count of ctest's closing line in a log to the passed tests.
count_passed() {
  local n
  n="$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$1" | tail -n 1)"
  passed=$((passed + ${n:-0}))
}

"$root/scripts/setup.sh" --test --no-build
phase_done "set-up"

"$root/scripts/setup.sh" build
phase_done "optimised build"
suite build optimised
phase_done "optimised suite"

"$root/scripts/setup.sh" build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_SANITIZE=ON
phase_done "sanitizer build"
# Unit tests set up parts of the machine without tearing them down, so leak
# checking is left to the runs of the whole program (tests/core/program_test.cpp),
# which ignore only the host libraries' allocations (scripts/lsan.supp).
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
suite build-asan sanitizer
phase_done "sanitizer suite"

bash "$root/scripts/bigendian-test.sh" -j"$jobs" 2>&1 | tee "$logs/bigendian.log"
count_passed "$logs/bigendian.log"
phase_done "big-endian build and suite"

bash "$root/scripts/fuzz.sh" 2>&1 | tee "$logs/fuzz.log"
n="$(sed -n 's/^fuzz: \([0-9]*\) passed, 0 failed$/\1/p' "$logs/fuzz.log")"
passed=$((passed + ${n:-0}))
phase_done "fuzz build and runs"

echo
echo "Wall time by phase:"
printf '%s' "$report"
printf '%-26s %4d s\n' "whole run" $((SECONDS - start))
echo "tests: $passed passed, 0 failed"

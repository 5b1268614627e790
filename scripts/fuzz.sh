#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer into build-fuzz/, and runs each one for
# TARVIK_FUZZ_SECONDS seconds (default 60), all at once, starting from its
# committed seeds (tests/fuzz/corpus/<name>). New inputs the fuzzer keeps go to
# build-fuzz/corpus/<name>, never into the seeds. A crash, a sanitizer report,
# a broken check of the target (a change outside the temporary drive, a line
# past its buffer), a hang of 20 seconds on one input or a run out of memory
# fails the run: the input is left in build-fuzz/crashes/ (its path is
# printed) and belongs, once the fault is mended, in the target's seeds.
# Arguments name targets to run (default: all), for example: fuzz_cpu.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
seconds="${TARVIK_FUZZ_SECONDS:-60}"
jobs="${TARVIK_JOBS:-$(nproc)}"
build="$root/build-fuzz"
# -O1, as libFuzzer advises (the normal core alone is built at -O0, see
# CMakeLists.txt).
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_CXX_FLAGS_FUZZ="-O1 -gline-tables-only" \
  -DCMAKE_CXX_COMPILER=clang++-14 -DTARVIK_FUZZ=ON >/dev/null
cmake --build "$build" -j"$jobs"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for f in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
mkdir -p "$build/crashes" "$build/logs"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  rm -f "$build/crashes/$t-"*
  "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$t-" \
    "$build/corpus/$t" "tests/fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1 &
  pids+=("$!")
done
failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log")"
    echo "fuzz: $t passed (${runs:-?} inputs in ${seconds} s)"
  else
    echo "fuzz: $t FAILED; its log ($build/logs/$t.log) ends:"
    tail -n 40 "$build/logs/$t.log"
    for input in "$build/crashes/$t-"*; do
      [ -e "$input" ] && echo "fuzz: $t: the failing input is $input"
    done
    failed=$((failed + 1))
  fi
done
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]

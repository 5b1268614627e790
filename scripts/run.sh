#!/usr/bin/env bash
# Set up, build the program alone (the tests and benchmarks are the test
# command's) and start it; every argument goes to build/tarvik.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
TARVIK_TARGET=tarvik "$root/scripts/setup.sh" build
exec "$root/build/tarvik" "$@"

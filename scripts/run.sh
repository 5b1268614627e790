#!/usr/bin/env bash
# Set up, build and start the emulator; every argument goes to build/tarvik.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" build
exec "$root/build/tarvik" "$@"

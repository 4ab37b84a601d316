#!/usr/bin/env bash
# Sets up, builds and starts Corvex from this checkout.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCORVEX_BUILD_TESTS=OFF -DCORVEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$top/build/release" --target corvex corvex-reg
exec "$top/build/release/app/corvex" "$@"

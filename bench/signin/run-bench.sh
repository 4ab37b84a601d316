#!/usr/bin/env bash
# Builds the sign-in benchmark Release in its own build folder and runs it on a
# private session bus with a keyring of its own (GNOME Keyring, secrets only),
# so that the relay reads the provider's password from a real Secret Service.
# Arguments go to the benchmark: --rounds N --connections N.
# CORVEX_BENCH_BUILD names another build folder (default build/bench-release).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CORVEX_BENCH_BUILD:-$root/build/bench-release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target corvex-signin-bench -j "${CORVEX_BENCH_JOBS:-6}"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
exec dbus-run-session -- sh -c '
    echo bench-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$0" "$@"' "$build/bench/signin/corvex-signin-bench" "$@"

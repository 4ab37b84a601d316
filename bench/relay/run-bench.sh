#!/usr/bin/env bash
# Builds the relay benchmark Release in its own build folder and runs it.
# Every argument goes to the benchmark (see --help); without any it runs all
# rows with the default counts. Run it as root for the black-hole row and for
# a network namespace of its own (kernel counters of this run alone).
#   bench/relay/run-bench.sh                       # everything
#   bench/relay/run-bench.sh --rows smtp --sessions 20
#   bench/relay/run-bench.sh --rows tls-smtp,tls-bulk --rounds 5
# CORVEX_BENCH_BUILD names another build folder (default build/bench-release).
#
# The real program beside the event-loop proxies (nginx stream, haproxy,
# stunnel4 in the TLS rows) is compare_programs.py beside this script; its
# header says which Debian packages it needs (nginx, libnginx-mod-stream,
# haproxy, stunnel4, strace, and postfix installed without a mail system for
# smtp-source and smtp-sink) and how to run two builds side by side.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CORVEX_BENCH_BUILD:-$root/build/bench-release}"

for tool in socat smtp-source smtp-sink openssl; do
    if ! PATH="$PATH:/usr/sbin:/sbin" command -v "$tool" >/dev/null; then
        echo "note: $tool is missing; README, \"Measuring the relay\", says how to install it" >&2
    fi
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target corvex-relay-bench -j "${CORVEX_BENCH_JOBS:-6}"
exec "$build/bench/relay/corvex-relay-bench" "$@"

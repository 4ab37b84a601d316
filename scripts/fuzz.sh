#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz/CMakeLists.txt) in a fuzzing build of the
# project, build/fuzz/ (CORVEX_SANITIZE=fuzzer: clang's libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer), and runs each for a bounded
# time, starting from its checked-in seed corpus. The targets, their sources and
# the compiler come from that build; the build's list of targets
# (build/fuzz/fuzz-targets.txt) says what to run.
#   CORVEX_FUZZ_SECONDS   run time per target (default 60)
#   CORVEX_FUZZ_CXX       the clang C++ compiler for a new build/fuzz (default
#                         clang++-14; the C compiler is its clang beside it)
# Compiler warnings are errors in this build.
# Exits non-zero when a build fails or a target finds a crash, a leak, undefined
# behaviour or a time-out; the failing input is left in build/fuzz/work/<target>/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${CORVEX_FUZZ_SECONDS:-60}
cxx=${CORVEX_FUZZ_CXX:-clang++-14}
build="$top/build/fuzz"
jobs=$(nproc)

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCORVEX_SANITIZE=fuzzer -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
      -DCMAKE_C_COMPILER="${cxx/clang++/clang}" >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets

targets=0
while IFS=$'\t' read -r name binary seeds; do
    [ -n "$name" ] || continue
    targets=$((targets + 1))
    # New inputs go to the work corpus (the first folder), never into the checked-in seeds.
    work="$build/work/$name"
    mkdir -p "$work/corpus"
    echo "-- fuzz target $name: running for ${seconds}s"
    (cd "$work" && "$binary" -max_total_time="$seconds" -timeout=30 -max_len=1024 \
        -rss_limit_mb=2048 -print_final_stats=1 "$work/corpus" "$seeds")
done < "$build/fuzz-targets.txt"

if [ "$targets" -eq 0 ]; then
    echo "no fuzz targets in $build/fuzz-targets.txt" >&2
    exit 1
fi

#!/usr/bin/env bash
# Builds the fuzz targets outside the CMake build (clang's libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer) into build/fuzz/ and runs each
# for a bounded time, starting from its checked-in seed corpus.
#   CORVEX_FUZZ_SECONDS   run time per target (default 60)
# Exits non-zero when a build fails or a target finds a crash, a leak, undefined
# behaviour or a time-out; the failing input is left in build/fuzz/<target>/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${CORVEX_FUZZ_SECONDS:-60}
cxx=${CORVEX_FUZZ_CXX:-clang++-14}
out="$top/build/fuzz"
mkdir -p "$out"

# fuzz_target <name> <source files...>: tests/fuzz/<name>_fuzz.cpp plus the sources it
# exercises, seeds from tests/fuzz/corpus/<name>/.
fuzz_target() {
    local name=$1
    shift
    local binary="$out/${name}_fuzz"
    local work="$out/$name"
    echo "-- fuzz target $name: building"
    "$cxx" -std=c++20 -g -O1 -fno-omit-frame-pointer \
        -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -Wall -Wextra -I"$top" \
        "$top/tests/fuzz/${name}_fuzz.cpp" "$@" -o "$binary"
    # New inputs go to the work corpus (the first folder), never into the checked-in seeds.
    mkdir -p "$work/corpus"
    echo "-- fuzz target $name: running for ${seconds}s"
    (cd "$work" && "$binary" -max_total_time="$seconds" -timeout=30 -max_len=1024 \
        -rss_limit_mb=2048 -print_final_stats=1 \
        "$work/corpus" "$top/tests/fuzz/corpus/$name")
}

fuzz_target regexp "$top"/General/RegExp.cpp "$top"/General/RegExpCompiler.cpp \
    "$top"/General/RegExpMatcher.cpp

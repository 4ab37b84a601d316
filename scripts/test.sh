#!/usr/bin/env bash
# Sets up and runs every test:
#   1. the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer;
#   2. the threaded tests (label "threaded") under ThreadSanitizer;
#   3. the fuzz targets for a bounded time (scripts/fuzz.sh);
# Its sanitizer builds and the fuzzing build treat compiler warnings as errors.
#   4. the Debian package: built, installed, used end to end, removed
#      (scripts/package-test.sh; needs root or sudo, skipped with
#      CORVEX_SKIP_PACKAGE_TEST=1).
# No test is run again after a failure, under either sanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$top/scripts/setup.sh"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export QT_QPA_PLATFORM=offscreen

# Warnings are errors here, so that a warning cannot pass the run.
build() { # build <dir> <sanitizer>
    cmake -S "$top" -B "$top/build/$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCORVEX_SANITIZE="$2" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
    cmake --build "$top/build/$1" -j "$jobs"
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: every test"
build address address
# Every failure counts, and is printed.
ctest --test-dir "$top/build/address" -j "$jobs" --output-on-failure --timeout 600 \
      | tee "$top/build/address/ctest.log"

echo "== ThreadSanitizer: threaded tests"
build thread thread
# Every failure counts here too: a race that shows once fails the run.
ctest --test-dir "$top/build/thread" -j "$jobs" -L threaded --output-on-failure \
      --timeout 900 --no-tests=ignore | tee "$top/build/thread/ctest.log"

if [ -x "$top/scripts/fuzz.sh" ]; then
    echo "== Fuzzing"
    "$top/scripts/fuzz.sh"
fi

if [ "${CORVEX_SKIP_PACKAGE_TEST:-0}" != 1 ]; then
    echo "== Debian package"
    "$top/scripts/package-test.sh"
fi

# One closing line for both sanitizer runs together.
total=0
for log in "$top/build/address/ctest.log" "$top/build/thread/ctest.log"; do
    n=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
    total=$((total + ${n:-0}))
done
echo "all: $total passed, 0 failed"

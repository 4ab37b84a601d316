#!/bin/sh
# check_format.sh FORMATTER TOP: every .cpp and .h file under TOP (build trees
# left out) is as the formatter would write it. Names each file it would change.
set -eu
formatter=$1
top=$2
if [ -z "$formatter" ] || [ ! -x "$formatter" ]; then
    echo "check_format: no formatter found (install clang-format)" >&2
    exit 1
fi
cd "$top"
report=$(find . -path ./build -prune -o -path ./.git -prune -o \( -name '*.cpp' -o -name '*.h' \) -print |
         sort | xargs "$formatter" --dry-run -Werror 2>&1) && exit 0
files=$(printf '%s\n' "$report" | sed -n 's#^\./\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*#\1#p' | sort -u)
if [ -z "$files" ]; then
    printf '%s\n' "$report" >&2 # the formatter itself failed
    exit 1
fi
for f in $files; do
    echo "not formatted: $f (run: $formatter -i $f)"
done
exit 1

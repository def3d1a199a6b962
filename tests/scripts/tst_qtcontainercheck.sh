#!/bin/sh
# Runs scripts/qt-container-check on the fixture: it must fail (status 1)
# naming exactly the lines that end in "// expect: <kind>", each with its
# kind. Skipped (status 77) where clang-query is missing.
# Usage: tst_qtcontainercheck.sh <source folder> <build folder> <fixture>
set -u
root=$1
build=$2
fixture=$3
command -v clang-query >/dev/null || {
    echo "clang-query is missing"
    exit 77
}
out=$(JOBS=1 "$root/scripts/qt-container-check" "$build" "$fixture" 2>&1)
status=$?
if [ "$status" -ne 1 ]; then
    echo "exit status $status, not 1:"
    echo "$out"
    exit 1
fi
name=${fixture#"$root"/}
found=$(echo "$out" | sed -n "s|^$name:\([0-9]*\): \([a-z-]*\): .*|\1 \2|p" | sort)
expected=$(grep -n -E '// expect: [a-z-]+$' "$fixture" |
    sed 's|^\([0-9]*\):.*// expect: \([a-z-]*\)$|\1 \2|' | sort)
if [ "$found" != "$expected" ]; then
    echo "expected (line kind):"
    echo "$expected"
    echo "the check said:"
    echo "$out"
    exit 1
fi
echo "$(echo "$found" | wc -l) uses named, as expected"

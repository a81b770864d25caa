#!/usr/bin/env bash
# Every test CTest knows reads as what it tests: no parameter printed as bytes
# (which hold addresses that change from build to build) and no bare row
# number: usage: test_names.sh BUILD_DIR
set -euo pipefail
names="$(ctest --test-dir "$1" -N | sed -n 's/^ *Test *#[0-9]*: //p')"
[ -n "$names" ] || { echo "FAIL: ctest lists no tests" >&2; exit 1; }
bad="$(grep -E 'GetParam|byte object|/[0-9]+$' <<<"$names" || true)"
[ -z "$bad" ] || { printf 'FAIL: unreadable test names:\n%s\n' "$bad" >&2; exit 1; }

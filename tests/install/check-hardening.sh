#!/usr/bin/env bash
# The hardening of cmake/CommonConfig.cmake reaches the program and both
# libraries it is made of, where outside markup is handled: stack protector
# checks in each, and the program with full RELRO (relocations read-only,
# every symbol bound at start).
set -euo pipefail
build="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
for lib in libtomewatch_core.a libtomewatch_ui.a; do
  # Objects of the archive with a function that checks its stack.
  checked="$(nm -A "$build/$lib" | grep -c ' U __stack_chk_fail$' || true)"
  [ "$checked" -gt 0 ] || fail "$lib: no object checks its stack"
  echo "$lib: $checked objects with stack checks"
done
program="$build/Tomewatch"
grep -q ' U __stack_chk_fail@' <<<"$(nm -D "$program")" || fail "Tomewatch does not check its stack"
grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$(readelf -d "$program")" ||
  fail "Tomewatch is not bound at start"
grep -q ' GNU_RELRO ' <<<"$(readelf -lW "$program")" || fail "Tomewatch has no read-only relocation segment"
echo "Tomewatch: stack checks, BIND_NOW, GNU_RELRO"

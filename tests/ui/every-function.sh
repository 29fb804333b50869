#!/usr/bin/env bash
# A test program whose functions CTest runs as several tests: every function
# it has must be named in one of them, or it would run nowhere.
#   every-function.sh PROGRAM FUNCTION...
set -euo pipefail
program="$1"; shift
listed="$("$program" -functions)" || { echo "FAIL: $program -functions exited with $?"; exit 1; }
missing=()
while read -r fn; do
  fn="${fn%()}"
  [ -z "$fn" ] && continue
  found=0
  for named in "$@"; do [ "$named" = "$fn" ] && found=1; done
  [ "$found" = 1 ] || missing+=("$fn")
done <<<"$listed"
[ "$(wc -l <<<"$listed")" -gt 0 ] || { echo "FAIL: $program lists no functions"; exit 1; }
if [ ${#missing[@]} -gt 0 ]; then
  echo "FAIL: functions of $(basename "$program") that no CTest test runs: ${missing[*]}"
  exit 1
fi
echo "every function of $(basename "$program") runs: $(wc -l <<<"$listed")"

#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each on its corpus.
#   scripts/fuzz.sh [seconds per target, default 10] [extra libFuzzer flags]
# The corpus in tests/fuzz/corpus seeds each run; what a run adds goes to a
# scratch copy, and an input that breaks a property is left in build-fuzz/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
seconds="${1:-10}"
shift || true
install_packages clang libclang-rt-14-dev
CXX=clang++ CC=clang build "$ROOT/build-fuzz" -DTW_CORE_ONLY=ON -DTW_FUZZ=ON -DTW_SANITIZE=ON >/dev/null
cd "$ROOT/build-fuzz"
status=0
for target in switches format titles memdom; do
  work="$(mktemp -d)"
  cp "$ROOT/tests/fuzz/corpus/$target/"* "$work/"
  echo "== fuzz_$target for ${seconds}s"
  if ! ./tests/fuzz/fuzz_$target "$work" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 "$@" 2>"fuzz_$target.log"; then
    status=1
    tail -30 "fuzz_$target.log"
  fi
  grep -E "^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)|^#.*DONE" "fuzz_$target.log" || true
  rm -rf "$work"
done
exit $status

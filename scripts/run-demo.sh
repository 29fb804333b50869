#!/usr/bin/env bash
# Installs what is missing, builds, starts the sample catalogue site on a free
# loopback port and runs Tomewatch on it with a tag of its own (4242).
# First run: "There are new titles available." Press "Set last to current",
# close, run again: the list is unchanged and Tomewatch closes by itself.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Tomewatch is a desktop program and needs a display (DISPLAY or WAYLAND_DISPLAY)."
  echo "On a machine without one, run the tests instead: scripts/run-tests.sh"
  exit 1
fi
install_packages
sandbox_for_root
build "$ROOT/build"
site_log="$(mktemp)"
"$ROOT/build/catalogue-site" --port 0 >"$site_log" &
site_pid=$!
trap 'kill $site_pid 2>/dev/null || true; rm -f "$site_log"' EXIT
for _ in $(seq 100); do [ -s "$site_log" ] && break; sleep 0.1; done
port="$(head -n1 "$site_log")"
echo "Sample catalogue at http://127.0.0.1:$port/"
"$ROOT/build/Tomewatch" -URL- "http://127.0.0.1:$port/" -TAG- 4242 "$@"

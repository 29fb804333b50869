#!/usr/bin/env bash
# Installs what is missing, builds the program and the sample catalogue site,
# starts the site on a free loopback port and runs Tomewatch on it with a tag
# of its own (4242).
# With a display: the window. First run: "There are new titles available."
# Press "Set last to current", close, run again: the list is unchanged and
# Tomewatch closes by itself.
# Without one: the same as two unattended checks, the first acknowledging what
# it found (-SETLAST-), the second quiet.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
sandbox_for_root
# The program and the sample site only, not the tests; the manual page too,
# so that `cmake --install build` works after the demo.
build "$ROOT/build" -DBUILD_TESTING=ON -- Tomewatch catalogue-site tw_docs
site_args=(--port 0)
has_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }
# Checks of earlier demo runs have acknowledged the sample's list: a title of
# this minute makes the first check find something new again.
has_display || site_args+=(--title "The Night Library ($(date '+%H:%M'))")
site_log="$(mktemp)"
"$ROOT/build/catalogue-site" "${site_args[@]}" >"$site_log" &
site_pid=$!
trap 'kill $site_pid 2>/dev/null || true; rm -f "$site_log"' EXIT
for _ in $(seq 100); do [ -s "$site_log" ] && break; sleep 0.1; done
port="$(head -n1 "$site_log")"
echo "Sample catalogue at http://127.0.0.1:$port/"
if has_display; then
  "$ROOT/build/Tomewatch" -URL- "http://127.0.0.1:$port/" -TAG- 4242 "$@"
  exit $?
fi
echo "No display: running the demo as two unattended checks."
check() {
  echo
  echo "\$ Tomewatch $*"
  set +e
  "$ROOT/build/Tomewatch" "$@"
  local status=$?
  set -e
  echo "(exit status $status: 0 unchanged, 1 new titles, 2 failed)"
}
check -URL- "http://127.0.0.1:$port/" -TAG- 4242 -CHECK- -SETLAST-
check -URL- "http://127.0.0.1:$port/" -TAG- 4242 -CHECK-

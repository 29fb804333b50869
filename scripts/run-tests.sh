#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then, under
# AddressSanitizer and UndefinedBehaviorSanitizer, the widget-free library's
# tests, the widget tests that need no engine (watch dialog, glue, page rules
# and inspector on the in-memory model), the engine bridge's tests and the
# program's end after its page renderers died.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# systemd for systemd-analyze, which checks the example units; dbus-daemon
# for the session bus of the tests of -NOTIFY-; an X server, a window
# manager and X tools for the window on a real desktop.
install_packages dpkg-dev lintian desktop-file-utils groff-base systemd dbus-daemon xvfb openbox xdotool x11-utils
sandbox_for_root
export QT_QPA_PLATFORM=offscreen
build "$ROOT/build"
# The tests run side by side, one for each core: each has its own folders,
# ports, displays and bus.
ctest_jobs="-j$(nproc)"
# CI's second leg leaves the slow tests to the first when the two together
# would take too long (TW_SKIP_SLOW=1); it says so.
if [ "${TW_SKIP_SLOW:-0}" = 1 ]; then
  echo "Tests labelled slow are skipped here (TW_SKIP_SLOW=1): CI runs them on its other leg."
  (cd "$ROOT/build" && ctest "$ctest_jobs" --output-on-failure -LE slow)
else
  (cd "$ROOT/build" && ctest "$ctest_jobs" --output-on-failure)
fi
san="$ROOT/build-sanitize"
cmake -S "$ROOT" -B "$san" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_SANITIZE=ON >/dev/null
# shellcheck disable=SC2046
cmake --build "$san" $(jobs_flag) --target tst_core tst_queries store_writer tst_watch tst_rules tst_tools_mem tst_engine \
  tst_pages Tomewatch
(cd "$san" && ctest "$ctest_jobs" --output-on-failure -L 'core|widgets')
# The engine bridge too, and the program itself through its page renderers'
# deaths (killed, out of memory) to its end; the engine's own library trips
# two checks on its own allocations (a new/delete size mismatch and leaks at
# exit, none in our code), so those two are off for these runs. A finding in
# the program reaches no one (a check's standard error is the null device):
# the test sees it by the status, 99, which no verdict has (the sanitizers'
# own, 1, is a verdict's).
(cd "$san" && ASAN_OPTIONS=new_delete_type_mismatch=0:detect_leaks=0:exitcode=99 UBSAN_OPTIONS=exitcode=99 \
  ctest "$ctest_jobs" --output-on-failure -R '^(tst_engine|tst_pages_dead_renderers)$')

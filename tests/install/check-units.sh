#!/usr/bin/env bash
# The example units as an install into a temporary prefix writes them, naming
# the program it installed there: "verify" has systemd-analyze check them as
# user units (skipped, status 77, where it is missing); "notify" runs the
# check service's command against the sample site, on a session bus of its
# own with the tests' notification server, which records what it was sent.
set -euo pipefail
build="$1"
mode="$2"
tmp="$(mktemp -d)"
site_pid=""
trap '[ -z "$site_pid" ] || kill "$site_pid" 2>/dev/null; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
examples="$tmp/prefix/share/doc/tomewatch/examples"

if [ "$mode" = verify ]; then
  if ! command -v systemd-analyze >/dev/null; then
    echo "systemd-analyze is missing: not verified"
    exit 77
  fi
  mkdir "$tmp/units" "$tmp/run"
  cp "$examples"/*.service "$examples"/*.timer "$tmp/units/"
  out="$(cd "$tmp/units" && XDG_RUNTIME_DIR="$tmp/run" systemd-analyze --user verify ./*.service ./*.timer 2>&1)" ||
    fail "systemd-analyze: $out"
  # Unknown keys and bad values are only warned about.
  [ -z "$out" ] || fail "systemd-analyze: $out"
  echo "units ok: $(cd "$tmp/units" && echo *)"
  exit 0
fi

# The command of ExecStart, split into words as systemd does for this one
# (no quotes, no specifiers).
unit="$examples/tomewatch-check.service"
[ "$(grep -c '^ExecStart=' "$unit")" -eq 1 ] || fail "the check service has not one ExecStart line"
cmd="$(sed -n 's/^ExecStart=//p' "$unit")"
[[ "$cmd" != *[\'\"%\$\\]* ]] || fail "ExecStart needs quoting or specifiers now: $cmd"
grep -q -- '-SETLAST-' <<<"$cmd" && fail "the check acknowledges before anyone is told"
grep -q -- '-NOTIFY-' <<<"$cmd" || fail "the check does not notify: $cmd"
command -v dbus-daemon >/dev/null || fail "dbus-daemon is missing (package dbus-daemon)"
mkdir "$tmp/config" "$tmp/data" "$tmp/bus"
# A session bus of the test's own, and the tests' notification server on it:
# capabilities without buttons, so the check ends after its notification.
cat >"$tmp/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$tmp/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
CONF
mkfifo "$tmp/bus.out" "$tmp/server.in" "$tmp/server.out"
dbus-daemon --config-file="$tmp/bus.conf" --print-address=1 --nofork >"$tmp/bus.out" 2>/dev/null &
bus_pid=$!
exec 3<"$tmp/bus.out"
read -r -t 10 -u 3 bus || fail "dbus-daemon did not start"
export DBUS_SESSION_BUS_ADDRESS="$bus"
"$build/tests/notice_server" --record "$tmp/calls" --capabilities body,body-markup <"$tmp/server.in" \
  >"$tmp/server.out" &
server_pid=$!
exec 4>"$tmp/server.in" 5<"$tmp/server.out"
read -r -t 10 -u 5 ready && [ "$ready" = ready ] || fail "the notification server did not start"
trap 'exec 4>&-; kill "$server_pid" "$bus_pid" 2>/dev/null; [ -z "$site_pid" ] || kill "$site_pid" 2>/dev/null;
      rm -rf "$tmp"' EXIT
"$build/catalogue-site" --port 0 >"$tmp/site" &
site_pid=$!
for _ in $(seq 100); do [ -s "$tmp/site" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(head -n1 "$tmp/site")/"
cmd="${cmd//https:\/\/catalogue.example.org\//$url}"
# Run as the service runs: standard error is the journal when JOURNAL names
# the file it is caught in (systemd's JOURNAL_STREAM).
run() {
  : >"$tmp/err"
  local journal=""
  [ -z "${JOURNAL:-}" ] || journal="$(stat -c %d:%i "$tmp/err")"
  # shellcheck disable=SC2086
  env -u DISPLAY -u WAYLAND_DISPLAY -u JOURNAL_STREAM ${journal:+JOURNAL_STREAM="$journal"} \
    XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" $cmd 2>"$tmp/err"
}
notices() { grep -c '"call":"Notify"' "$tmp/calls" 2>/dev/null || true; }
titles=$'The Night Library\nA Second Book\nThird Time'
for round in 1 2; do
  : >"$tmp/calls"
  status=0
  journal="$(run)" || status=$?
  [ "$status" -eq 1 ] || fail "round $round: status $status"
  [ "$journal" = "$titles" ] || fail "round $round: printed: $journal"
  [ "$(notices)" -eq 1 ] || fail "round $round: notified: $(cat "$tmp/calls")"
  grep -qF '"summary":"3 new titles in New eBooks Additions"' "$tmp/calls" &&
    grep -qF '"body":"The Night Library\nA Second Book\nThird Time"' "$tmp/calls" &&
    grep -qF '"app_name":"Tomewatch"' "$tmp/calls" || fail "round $round: notified: $(cat "$tmp/calls")"
  ! grep -q 'no notification' "$tmp/err" || fail "round $round: $(cat "$tmp/err")"
done
# The body is notification markup: a title's own & and < are escaped there,
# and only there.
port="${url#http://127.0.0.1:}"; port="${port%/}"
exec 6<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /control?title=Fish%%20%%26%%20Chips%%20%%3C1%%3E HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&6
# The answer's body is "ok"; the server may keep the connection open.
answer=""
while IFS= read -r -t 10 line <&6 || [ -n "$line" ]; do
  answer+="$line"
  [[ "$answer" == *ok ]] && break
  line=""
done
exec 6<&-
[[ "$answer" == *ok ]] || fail "the sample site did not take the new title: $answer"
: >"$tmp/calls"
status=0
journal="$(run)" || status=$?
[ "$status" -eq 1 ] || fail "markup round: status $status"
[ "$(head -n1 <<<"$journal")" = "Fish & Chips <1>" ] || fail "markup round: printed: $journal"
grep -qF '"body":"Fish &amp; Chips &lt;1&gt;\nA Second Book\nThird Time"' "$tmp/calls" || fail "markup round: notified: $(cat "$tmp/calls")"
# A failed check is announced, with its reason, on every third failure in a
# row; under the journal the failures held back are printed there with their
# place in the run, and not announced.
cmd="${cmd//$url/http://127.0.0.1:1/}"
for round in 1 2 3 4 5 6; do
  : >"$tmp/calls"
  status=0
  if [ "$round" -le 3 ]; then run >/dev/null || status=$?; else JOURNAL=1 run >/dev/null || status=$?; fi
  err="$(cat "$tmp/err")"
  [ "$status" -eq 2 ] || fail "failed check $round: status $status"
  if [ $((round % 3)) -ne 0 ]; then
    [ "$(notices)" -eq 0 ] || fail "failed check $round: notified: $(cat "$tmp/calls")"
    if [ "$round" -le 3 ]; then
      [ -z "$err" ] || fail "failed check $round: printed '$err'"
    else
      [[ "$err" == "$((round - 3)) of 3 failed checks in a row: Tomewatch: http://127.0.0.1:1/: step 1 of 4: "* ]] ||
        fail "failed check $round under the journal: journal '$err'"
    fi
    continue
  fi
  [[ "$err" == "Tomewatch: http://127.0.0.1:1/: step 1 of 4: "* ]] || fail "failed check $round: journal '$err'"
  [ "$(notices)" -eq 1 ] && grep -qF '"urgency":2' "$tmp/calls" &&
    grep -qF '"summary":"Tomewatch: the check failed"' "$tmp/calls" ||
    fail "failed check $round: notified: $(cat "$tmp/calls")"
  grep -qF "\"body\":\"$err\"" "$tmp/calls" || fail "failed check $round: notified: $(cat "$tmp/calls"), journal '$err'"
done
echo "check service announces new titles itself, with their count and section, and every third failure as urgent;" \
     "the failures held back reach the journal only"

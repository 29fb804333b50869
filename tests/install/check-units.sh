#!/usr/bin/env bash
# The example units as an install into a temporary prefix writes them, naming
# the program it installed there: "verify" has systemd-analyze check them as
# user units (skipped, status 77, where it is missing); "notify" runs the
# check service's command against the sample site with a notify-send that
# records what it was asked to show.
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

# The shell command of ExecStart, unescaped as systemd does for these units
# ($$ and %% and line continuations).
unit="$examples/tomewatch-check.service"
cmd="$(sed -n '/^ExecStart=/,/[^\\]$/p' "$unit" | sed 's/\\$//' | tr '\n' ' ' |
       sed -e "s|^ExecStart=/bin/sh -c '||" -e "s|' *\$||" -e 's/\$\$/$/g' -e 's/%%/%/g')"
grep -q -- '-SETLAST-' <<<"$cmd" && fail "the check acknowledges before anyone is told"
mkdir "$tmp/bin" "$tmp/config" "$tmp/data"
cat >"$tmp/bin/notify-send" <<'NOTIFY'
#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done >>"$NOTIFIED"
echo --- >>"$NOTIFIED"
NOTIFY
chmod +x "$tmp/bin/notify-send"
"$build/catalogue-site" --port 0 >"$tmp/site" &
site_pid=$!
for _ in $(seq 100); do [ -s "$tmp/site" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(head -n1 "$tmp/site")/"
cmd="${cmd//https:\/\/catalogue.example.org\//$url}"
# Run as a service under the journal with JOURNAL set (the value is the
# journal's stream, which the service passes on naming its own capture file).
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u JOURNAL_STREAM ${JOURNAL:+JOURNAL_STREAM="$JOURNAL"} PATH="$tmp/bin:$PATH" \
    NOTIFIED="$tmp/notified" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" sh -c "$cmd"
}
titles=$'The Night Library\nA Second Book\nThird Time'
for round in 1 2; do
  rm -f "$tmp/notified"
  status=0
  journal="$(run 2>/dev/null)" || status=$?
  [ "$status" -eq 1 ] || fail "round $round: status $status"
  [ "$journal" = "$titles" ] || fail "round $round: printed: $journal"
  expected=$'--app-name=Tomewatch\n3 new titles\n'"$titles"$'\n---'
  [ "$(cat "$tmp/notified")" = "$expected" ] || fail "round $round: notified: $(cat "$tmp/notified")"
done
# The body is notification markup: a title's own & and < are escaped there,
# and only there.
port="${url#http://127.0.0.1:}"; port="${port%/}"
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /control?title=Fish%%20%%26%%20Chips%%20%%3C1%%3E HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
# The answer's body is "ok"; the server may keep the connection open.
answer=""
while IFS= read -r -t 10 line <&3 || [ -n "$line" ]; do
  answer+="$line"
  [[ "$answer" == *ok ]] && break
  line=""
done
exec 3<&-
[[ "$answer" == *ok ]] || fail "the sample site did not take the new title: $answer"
rm -f "$tmp/notified"
status=0
journal="$(run 2>/dev/null)" || status=$?
[ "$status" -eq 1 ] || fail "markup round: status $status"
[ "$(head -n1 <<<"$journal")" = "Fish & Chips <1>" ] || fail "markup round: printed: $journal"
sed -n 3p "$tmp/notified" | grep -qxF 'Fish &amp; Chips &lt;1&gt;' || fail "markup round: notified: $(cat "$tmp/notified")"
# A failed check is announced, with its reason, on every third failure in a row.
cmd="${cmd//$url/http://127.0.0.1:1/}"
for round in 1 2 3; do
  rm -f "$tmp/notified"
  status=0
  err="$(run 2>&1 >/dev/null)" || status=$?
  [ "$status" -eq 2 ] || fail "failed check $round: status $status"
  if [ "$round" -lt 3 ]; then
    [ ! -e "$tmp/notified" ] || fail "failed check $round: notified: $(cat "$tmp/notified")"
    continue
  fi
  grep -qx -- '--urgency=critical' "$tmp/notified" || fail "failed check: notified: $(cat "$tmp/notified")"
  reason="$(sed -n 4p "$tmp/notified")"
  [[ "$reason" == "Tomewatch: http://127.0.0.1:1/: step 1 of 4: "* ]] || fail "failed check: reason: $reason"
  [ "$reason" = "$err" ] || fail "failed check: notified '$reason', journal '$err'"
done
# Under the journal, a failure that -TRIES- holds back reaches it with its
# place in the run, and is not announced; every third is, as before.
for round in 4 5 6; do
  rm -f "$tmp/notified"
  status=0
  err="$(JOURNAL=1:1 run 2>&1 >/dev/null)" || status=$?
  [ "$status" -eq 2 ] || fail "failed check $round under the journal: status $status"
  if [ "$round" -lt 6 ]; then
    [[ "$err" == "$((round - 3)) of 3 failed checks in a row: Tomewatch: http://127.0.0.1:1/: step 1 of 4: "* ]] ||
      fail "failed check $round under the journal: journal '$err'"
    [ ! -e "$tmp/notified" ] || fail "failed check $round under the journal: notified: $(cat "$tmp/notified")"
    continue
  fi
  [[ "$err" == "Tomewatch: http://127.0.0.1:1/: step 1 of 4: "* ]] || fail "failed check $round: journal '$err'"
  grep -qx -- '--urgency=critical' "$tmp/notified" || fail "failed check $round: notified: $(cat "$tmp/notified")"
  [ "$(sed -n 4p "$tmp/notified")" = "$err" ] || fail "failed check $round: notified: $(cat "$tmp/notified")"
done
echo "check service announces new titles each time, with their count, and every third failure as urgent;" \
     "the failures held back reach the journal only"

#!/usr/bin/env bash
# The window on a real desktop: an X server of its own (Xvfb), a window
# manager (openbox), a focus holder that logs every key it gets (xev), the
# sample site, and the real program started as the hourly timer starts it.
# What a desktop does with the program's windows (who has the keyboard, which
# windows map, what stays on top) is never seen on the offscreen platform.
#   check-desktop.sh <build dir>
# Status 0 when every check passed, 1 with a FAIL line per fault seen, 77
# when there is no Xvfb.
# No errexit: a window that goes away between two questions makes xprop or
# xdotool fail, and that must not end the test without a FAIL line.
set -uo pipefail
build="$(cd "${1:?usage: check-desktop.sh <build dir>}" && pwd)"

if ! command -v Xvfb >/dev/null; then
  echo "SKIP: no Xvfb (Debian package xvfb); the desktop checks need an X server"
  exit 77
fi
for tool in openbox xdotool xprop xwininfo xev setsid; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (packages openbox, xdotool, x11-utils)"; exit 1; }
done
for f in Tomewatch tomewatch catalogue-site; do
  [ -x "$build/$f" ] || { echo "FAIL: $build/$f is not built"; exit 1; }
done

tmp="$(mktemp -d)"
helpers=()   # the server, the window manager, the holder, the site: ended last
programs=()  # runs of the program, each leading a process group (with the engine's processes)
typer=""
failures=0

# Not ended yet: running, or not yet a zombie (the state follows the name
# in parentheses).
alive() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  [[ "${stat##*) }" != Z* ]]
}
# Ends a process ($1: its id, or minus its group's) and waits at most 3 s
# before KILL.
end_process() {
  local target="$1" leader="${1#-}" _
  kill -TERM -- "$target" 2>/dev/null || return 0
  for _ in $(seq 30); do alive "$leader" || break; sleep 0.1; done
  kill -KILL -- "$target" 2>/dev/null
  wait "$leader" 2>/dev/null
}
end_program() {
  end_process "-$1"
  # Engine helpers of the group that outlived the program.
  kill -KILL -- "-$1" 2>/dev/null
}
cleanup() {
  local p i
  rm -f "$tmp/typing"
  [ -z "$typer" ] || end_process "$typer"
  for p in "${programs[@]}"; do end_program "$p"; done
  for ((i = ${#helpers[@]} - 1; i >= 0; i--)); do end_process "${helpers[i]}"; done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

# Polls a command every 0.1 s for at most $1 seconds.
poll() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

# --- The desktop ------------------------------------------------------------
export HOME="$tmp/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
# Chromium's sandbox cannot start as root; only tests turn it off.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

# The server takes a free display number and writes it once it takes clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
helpers+=($!)
poll 30 test -s "$tmp/display" || { echo "FAIL: Xvfb gave no display within 30 s: $(cat "$tmp/xvfb.log")"; exit 1; }
DISPLAY=":$(head -n1 "$tmp/display")"
export DISPLAY

# openbox names itself on the root window before it handles map requests; a
# window mapped in between stayed unmanaged and unmapped. Its startup command
# runs once it manages windows.
openbox --sm-disable --startup "touch $tmp/wm-started" >"$tmp/openbox.log" 2>&1 &
helpers+=($!)
wm_ready() { [ -e "$tmp/wm-started" ] && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
poll 30 wm_ready || { echo "FAIL: openbox did not manage $DISPLAY within 30 s: $(cat "$tmp/openbox.log")"; exit 1; }

# The focus holder. xev never sets _NET_WM_USER_TIME, so openbox cannot tell
# that someone types there and its focus-stealing prevention lets any request
# through: the program itself must neither take nor ask for the focus.
xev -event keyboard -name tw-focus-holder -geometry 400x300+0+0 >"$tmp/holder.log" 2>&1 &
helpers+=($!)
holder=""
holder_window() {
  holder="$(xdotool search --onlyvisible --name '^tw-focus-holder$' 2>/dev/null | head -n1)"
  [ -n "$holder" ]
}
# A map request the window manager missed is asked again, once.
if ! poll 10 holder_window; then
  xdotool search --name '^tw-focus-holder$' windowmap 2>/dev/null
  poll 20 holder_window || {
    echo "FAIL: the focus holder's window did not map within 30 s on $DISPLAY: $(cat "$tmp/holder.log")"
    echo "openbox said: $(cat "$tmp/openbox.log")"
    xwininfo -root -children 2>&1 | head -20
    exit 1
  }
  echo "note: the focus holder's window mapped only when asked again"
fi
holder_hex="$(printf '0x%x' "$holder")"
keys_held() { grep -c '^KeyPress event' "$tmp/holder.log"; }
enters_held() { grep -c 'keysym 0xff0d, Return' "$tmp/holder.log"; }
active() { xdotool getactivewindow 2>/dev/null || echo none; }
holder_active() { [ "$(active)" = "$holder" ]; }
give_holder_focus() {
  xdotool windowactivate --sync "$holder" >/dev/null 2>&1
  poll 10 holder_active
}
give_holder_focus || { echo "FAIL: the focus holder $holder_hex could not be made the active window (active: $(active))"; exit 1; }
# The holder on its own: keys typed to the focus reach it.
before="$(keys_held)"
xdotool key x x x
held_three() { [ "$(keys_held)" -ge $((before + 3)) ]; }
poll 10 held_three || { echo "FAIL: the focus holder got $(($(keys_held) - before)) of 3 keys typed on its own"; exit 1; }
ok "desktop $DISPLAY with openbox; the focus holder $holder_hex is active and gets the keys typed"

# --- The sample site ------------------------------------------------------
# Every answer half a second late: the window shows for seconds while it
# scans, long enough to type and look.
"$build/catalogue-site" --port 0 --slow 500 >"$tmp/site.port" 2>"$tmp/site.log" &
helpers+=($!)
poll 30 test -s "$tmp/site.port" || { echo "FAIL: the sample site did not start: $(cat "$tmp/site.log")"; exit 1; }
site="http://127.0.0.1:$(head -n1 "$tmp/site.port")/"
# An address nothing answers: a port the system just gave and took back.
"$build/catalogue-site" --port 0 >"$tmp/closed.port" 2>/dev/null &
closer=$!
poll 30 test -s "$tmp/closed.port" || { echo "FAIL: no free port for the closed address"; exit 1; }
end_process "$closer"
closed="http://127.0.0.1:$(head -n1 "$tmp/closed.port")/"

# --- Watching the program -------------------------------------------------
run_no=0
pid=""
# Starts the program ($1: Tomewatch or tomewatch) with the switches that
# follow, in a process group of its own; its id in $pid.
start() {
  local exe="$1"
  shift
  run_no=$((run_no + 1))
  setsid "$build/$exe" "$@" >"$tmp/run$run_no.out" 2>"$tmp/run$run_no.err" &
  pid=$!
  programs+=("$pid")
}
# The status of an ended run (wait reaps it); its standard error's last lines.
status_of() { wait "$1"; }
last_err() { tail -n3 "$tmp/run$run_no.err" | paste -sd' ' -; }

# The mapped windows of the given processes, one a line, tab-separated:
# role, pid, window, transient for, window types, class, size, title.
# Roles: "box" is transient for another mapped window of theirs (a message
# box of the watch dialog), "dialog" a watch dialog (a dialog titled
# Tomewatch or n/4 Tomewatch), "stray" anything else.
windows() {
  local p id props transient types class name geo
  for p in "$@"; do
    for id in $(xdotool search --onlyvisible --pid "$p" 2>/dev/null); do
      props="$(xprop -id "$id" -notype WM_TRANSIENT_FOR _NET_WM_WINDOW_TYPE WM_CLASS _NET_WM_NAME WM_NAME 2>/dev/null)" ||
        continue
      geo="$(xwininfo -id "$id" 2>/dev/null | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')"
      transient="$(sed -n 's/^WM_TRANSIENT_FOR: window id # //p' <<<"$props")"
      types="$(sed -n 's/^_NET_WM_WINDOW_TYPE = //p' <<<"$props")"
      class="$(sed -n 's/^WM_CLASS = .*, "\(.*\)"$/\1/p' <<<"$props")"
      name="$(sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p' <<<"$props")"
      [ -n "$name" ] || name="$(sed -n 's/^WM_NAME = "\(.*\)"$/\1/p' <<<"$props")"
      printf '%s\t0x%x\t%s\t%s\t%s\t%s\t%s\n' "$p" "$id" "${transient:--}" "${types:--}" "${class:--}" "$geo" "$name"
    done
  done | awk -F'\t' -v OFS='\t' '
    { line[NR] = $0; mapped[$2] = 1; transient[NR] = $3; types[NR] = $4; title[NR] = $7 }
    END {
      for (i = 1; i <= NR; i++) {
        role = "stray"
        if (transient[i] in mapped) role = "box"
        else if (types[i] ~ /DIALOG/ && title[i] ~ /^([0-9]+\/4 )?Tomewatch$/) role = "dialog"
        print role, line[i]
      }
    }'
}
# Window lines as a FAIL line names them.
describe() {
  awk -F'\t' '{printf "%s%s \"%s\" %s%s (%s)", (NR > 1 ? "; " : ""), $3, $8, $7, ($4 == "-" ? "" : ", transient for " $4), $1}'
}
ended() { ! alive "$pid"; }
box_shown() { windows "$pid" | grep -q '^box'; }
dialog_shown() { windows "$pid" | grep -q '^dialog'; }
ended_or_box() { ended || box_shown; }

# Notes the mapped windows of run $1 in $tmp/windows.log every 50 ms, for at
# most $2 seconds or until the command after them holds (then status 0).
watch_run() {
  local run="$1" end=$((SECONDS + $2))
  shift 2
  : >"$tmp/windows.log"
  while :; do
    windows "$run" >>"$tmp/windows.log"
    "$@" && return 0
    [ $SECONDS -lt $end ] || return 1
    sleep 0.05
  done
}
# The distinct windows of a role seen by watch_run.
seen() { awk -F'\t' -v role="$1" '$1 == role && !seen[$3]++' "$tmp/windows.log"; }

# Someone typing elsewhere: every 20 ms a key to whatever has the focus (no
# window named), and the active window noted, until stop_typing; then the
# keys typed are in $typed.
typed=0
start_typing() {
  : >"$tmp/active.log"
  touch "$tmp/typing"
  (
    n=0
    while [ -e "$tmp/typing" ]; do
      if xdotool key x; then n=$((n + 1)); fi
      a="$(active)"
      if [ "$a" = "$holder" ]; then
        echo "$holder_hex" >>"$tmp/active.log"
      elif [ "$a" = none ]; then
        echo "none" >>"$tmp/active.log"
      else
        printf '0x%x "%s"\n' "$a" "$(xdotool getwindowname "$a" 2>/dev/null)" >>"$tmp/active.log"
      fi
      sleep 0.02
    done
    echo "$n" >"$tmp/typed"
  ) &
  typer=$!
}
stop_typing() {
  rm -f "$tmp/typing"
  wait "$typer"
  typer=""
  typed="$(cat "$tmp/typed")"
}

# The focus stayed with the holder while someone typed: every key reached
# it, and the active window never changed. $2: the holder's keys before.
check_focus_kept() {
  local what="$1" expected=$(($2 + typed)) others
  got_all() { [ "$(keys_held)" -ge "$expected" ]; }
  poll 5 got_all
  others="$(grep -vx "$holder_hex" "$tmp/active.log" | sort | uniq -c | awk '{n = $1; $1 = ""; printf "%s%s (%d samples)", (NR > 1 ? "; " : ""), substr($0, 2), n}')"
  if [ "$(keys_held)" -ne "$expected" ]; then
    fail "$what: the focus holder got $(($(keys_held) - $2)) of the $typed keys typed while the program ran; the rest went to a window that took the focus"
  fi
  if [ -n "$others" ]; then
    fail "$what: the active window changed from the focus holder $holder_hex to: $others"
  elif [ "$(keys_held)" -eq "$expected" ]; then
    ok "$what: all $typed keys typed meanwhile reached the focus holder, which stayed the active window"
  fi
}
# Of the program's windows only the watch dialog (and boxes over it) mapped,
# and one watch dialog only.
check_no_stray() {
  local what="$1" strays dialogs
  strays="$(seen stray)"
  dialogs="$(seen dialog)"
  [ -z "$strays" ] || fail "$what: a window of the program other than the watch dialog was mapped: $(describe <<<"$strays")"
  [ "$(grep -c . <<<"$dialogs")" -le 1 ] || fail "$what: more than one watch dialog was mapped: $(describe <<<"$dialogs")"
  [ -n "$strays" ] || ok "$what: of the program's windows only the watch dialog$( [ -z "$(seen box)" ] || echo " and its box") mapped"
}
# The class in the watch dialog's WM_CLASS is the desktop entry's.
check_class() {
  local what="$1" classes
  classes="$(seen dialog | cut -f6 | sort -u | paste -sd, -)"
  if [ -z "$classes" ]; then
    fail "$what: no watch dialog seen, so no WM_CLASS to check"
  elif [ "$classes" != Tomewatch ]; then
    fail "$what: the watch dialog's WM_CLASS class is \"$classes\"; the desktop entry says StartupWMClass=Tomewatch"
  else
    ok "$what: the watch dialog's WM_CLASS class is Tomewatch"
  fi
}
# A window run on a list its store holds as acknowledged closes by itself,
# status 0, and shows the watch dialog while it scans.
check_closes_itself() {
  local what="$1" status
  if watch_run "$pid" 60 ended_or_box && ended; then
    status_of "$pid"
    status=$?
    if [ "$status" -eq 0 ]; then
      ok "$what: closed by itself, status 0"
    else
      fail "$what: ended with status $status, not 0: $(last_err)"
    fi
  elif box_shown; then
    fail "$what: a box came instead of the window closing by itself, so the list was taken as changed${2:-}; mapped: $(windows "$pid" | describe)"
  else
    fail "$what: the window did not close by itself within 60 s; mapped: $(windows "$pid" | describe)"
  fi
  end_program "$pid"
  [ -n "$(seen dialog)" ] || fail "$what: the watch dialog was never seen mapped while it scanned"
}

# Tag 1 acknowledged by a check, in the store the program names: its list
# is unchanged from now on. Tag 2 never is: its list is news.
"$build/Tomewatch" -URL- "$site" -TAG- 1 -CHECK- -SETLAST- >"$tmp/ack.out" 2>"$tmp/ack.err"
status=$?
[ "$status" -eq 1 ] || { echo "FAIL: acknowledging the list of tag 1 by a check ended with status $status: $(cat "$tmp/ack.err")"; exit 1; }

# --- Focus never taken; no stray window -----------------------------------
# An unchanged list, scanned while someone types elsewhere.
give_holder_focus || fail "unchanged list: the focus holder could not be made active before the run"
held="$(keys_held)"
start_typing
start Tomewatch -URL- "$site" -TAG- 1
check_closes_itself "unchanged list"
stop_typing
check_focus_kept "unchanged list" "$held"
check_no_stray "unchanged list"
check_class "run as Tomewatch"

# News: the watch dialog comes forward, mapped and on top, without the
# focus; a stray Enter does not dismiss its box.
give_holder_focus || fail "news: the focus holder could not be made active before the run"
held="$(keys_held)"
start_typing
start Tomewatch -URL- "$site" -TAG- 2
news="$pid"
stacking() { xprop -root -notype _NET_CLIENT_LIST_STACKING | sed 's/^.*# //; s/, / /g'; }
# Bottom to top: the dialog above the holder, and nothing above it but its boxes.
on_top() {
  stacking | tr ' ' '\n' | awk -v d="$dialog" -v h="$holder_hex" -v boxes="$(windows "$news" | awk -F'\t' '$1 == "box" {print $3}')" '
    BEGIN { n = split(boxes, b, "\n"); for (i = 1; i <= n; i++) box[b[i]] = 1 }
    $0 == h { holder = NR }
    $0 == d { dialog = NR }
    dialog && NR > dialog && !($0 in box) { above = 1 }
    END { exit !(dialog > holder && !above) }'
}
if watch_run "$news" 60 box_shown; then
  box="$(windows "$news" | awk -F'\t' '$1 == "box" {print $3; exit}')"
  dialog="$(windows "$news" | awk -F'\t' '$1 == "box" {print $4; exit}')"
  if poll 5 on_top; then
    ok "news: the watch dialog $dialog is mapped and on top of the stacking order, its box $box over it"
  else
    fail "news: the watch dialog $dialog is not on top: _NET_CLIENT_LIST_STACKING is $(stacking) (bottom to top; holder $holder_hex, box $box)"
  fi
  windows "$news" >>"$tmp/windows.log"
  stop_typing
  check_focus_kept "news" "$held"
  check_no_stray "news"
  box_mapped() { windows "$news" | awk -F'\t' -v b="$box" '$1 == "box" && $3 == b {found = 1} END {exit !found}'; }
  enters="$(enters_held)"
  xdotool key Return
  enter_landed() { [ "$(enters_held)" -gt "$enters" ] || ! box_mapped; }
  poll 5 enter_landed
  if ! box_mapped; then
    fail "news: a stray Enter typed while the news box showed dismissed it (active: $(printf '0x%x' "$(active)"))"
  elif [ "$(enters_held)" -le "$enters" ]; then
    fail "news: a stray Enter reached neither the focus holder nor the box (active: $(active))"
  else
    ok "news: a stray Enter went to the focus holder; the news box $box stays"
  fi
else
  stop_typing
  fail "news: no box came within 60 s; mapped: $(windows "$news" | describe)"
  check_focus_kept "news" "$held"
fi
end_program "$news"

# --- A failure that will not pass is said at once -------------------------
start Tomewatch -URL- "$site" -NEWEBOOKS- "Kidz" -TAG- 3 -DEADLINE- 600
began=$SECONDS
if watch_run "$pid" 60 box_shown; then
  ok "misspelt section: a box after $((SECONDS - began)) s of a 600 s deadline: $(windows "$pid" | grep '^box' | describe)"
else
  fail "misspelt section: no box within 60 s of the start, deadline 600 s; mapped: $(windows "$pid" | describe)"
fi
end_program "$pid"

# --- Stacks: one window per tag -------------------------------------------
# Three window runs of one tag, address and link text, one after the other,
# against an address nothing answers, so that the first keeps scanning.
start Tomewatch -URL- "$closed" -TAG- 4
if watch_run "$pid" 60 dialog_shown; then
  for n in 2 3; do
    start Tomewatch -URL- "$closed" -TAG- 4
    if poll 15 ended; then
      status_of "$pid"
      status=$?
      [ "$status" -eq 0 ] || fail "stacks: run $n of tag 4 ended with status $status, not 0: $(last_err)"
    else
      fail "stacks: run $n of tag 4 still runs 15 s after its start, beside the open window; its windows: $(windows "$pid" | describe)"
    fi
  done
  dialogs="$(windows "${programs[@]: -3}" | grep '^dialog')"
  if [ "$(grep -c . <<<"$dialogs")" -eq 1 ]; then
    ok "stacks: one watch dialog stays: $(describe <<<"$dialogs")"
  else
    fail "stacks: $(grep -c . <<<"$dialogs") watch dialogs of tag 4 are mapped, not 1: $(describe <<<"$dialogs")"
  fi
else
  fail "stacks: the first run's watch dialog did not map within 60 s; mapped: $(windows "$pid" | describe)"
fi
for p in "${programs[@]: -3}"; do end_program "$p"; done

# --- One store, one name --------------------------------------------------
# As tomewatch the program reads what Tomewatch acknowledged, its window's
# class is the desktop entry's, and what it acknowledges goes where
# Tomewatch reads.
start tomewatch -URL- "$site" -TAG- 1
check_closes_itself "run as tomewatch" " (it read another store than Tomewatch.conf)"
check_class "run as tomewatch"
"$build/tomewatch" -URL- "$site" -TAG- 5 -CHECK- -SETLAST- >"$tmp/check5.out" 2>"$tmp/check5.err"
status=$?
[ "$status" -eq 1 ] || fail "run as tomewatch: the check that acknowledges tag 5 ended with status $status: $(cat "$tmp/check5.err")"
stores="$(cd "$XDG_CONFIG_HOME" && find . -name '*.conf' | sed 's|^\./||' | sort | paste -sd' ' -)"
if [ "$stores" = Utils/Tomewatch.conf ] && grep -q '^5\.LastTitle=' "$XDG_CONFIG_HOME/Utils/Tomewatch.conf"; then
  ok "one store: only Utils/Tomewatch.conf, which holds what the run as tomewatch acknowledged"
else
  fail "one store: the stores under \$XDG_CONFIG_HOME are: ${stores:-none}; only Utils/Tomewatch.conf, holding tag 5, was expected"
fi
profiles="$(cd "$XDG_DATA_HOME" && find . -mindepth 2 -maxdepth 2 -path './Utils/*' | sed 's|^\./||' | sort | paste -sd' ' -)"
if [ "$profiles" = Utils/Tomewatch ]; then
  ok "one store: one engine profile, Utils/Tomewatch"
else
  fail "one store: the engine profiles under \$XDG_DATA_HOME are: ${profiles:-none}; only Utils/Tomewatch was expected"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures desktop check(s) failed"
  exit 1
fi
echo "desktop checks ok"

#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks the installed tree,
# or (with "cli") that --help and --version answer without starting anything.
set -euo pipefail
build="$1"
mode="${2:-tree}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$mode" = cli ]; then
  # xcb forced and no display: were the application (and so the engine) made,
  # Qt would abort; an answer with status 0 shows it never was.
  run() { env -i PATH="$PATH" HOME="$tmp" QT_QPA_PLATFORM=xcb "$build/Tomewatch" "$@"; }
  out="$(run --help)" || fail "--help exited with $?"
  for word in -TAG- -URL- -NEWEBOOKS- -NOEXIT- -CHECK- -DEADLINE- -SETLAST- -TRIES- "Exit status" "LastTitle"; do
    grep -q -- "$word" <<<"$out" || fail "--help does not mention $word"
  done
  [ "$(run -h)" = "$out" ] || fail "-h differs from --help"
  # No test site's address is built in for everyone.
  if grep -Eq '127\.0\.0\.1|localhost|\[::1\]' <<<"$out"; then fail "--help names a loopback address: $out"; fi
  long="$(awk 'length($0) > 80' <<<"$out")"
  [ -z "$long" ] || fail "--help lines wider than 80 columns: $long"
  version="$(run --version)" || fail "--version exited with $?"
  [[ "$version" =~ ^Tomewatch\ [0-9]+\.[0-9]+ ]] || fail "--version printed: $version"
  # What was asked for and could not be printed is a failure, said.
  for ask in --help --version; do
    set +e
    err="$(run "$ask" 2>&1 >/dev/full)"
    status=$?
    set -e
    [ "$status" -eq 2 ] || fail "$ask to a full device: status $status"
    [[ "$err" =~ ^Tomewatch:\ the\ (usage|version)\ could\ not\ be\ written\ to\ standard\ output:\ No\ space ]] ||
      fail "$ask to a full device: $err"
  done
  # Only as the first argument: elsewhere it is just text, and the program
  # starts (here: cannot, without a display).
  if run -TAG- 1 --help >/dev/null 2>&1; then fail "--help after a switch was taken as help"; fi
  # The window without a display: one line that says so, status 2, rather
  # than the toolkit's abort; the same with the default platform.
  for platform in xcb ""; do
    set +e
    err="$(env -i PATH="$PATH" HOME="$tmp" QT_QPA_PLATFORM="$platform" "$build/Tomewatch" --url x 2>&1 >/dev/null)"
    status=$?
    set -e
    [ "$status" -eq 2 ] || fail "no display ($platform): status $status: $err"
    [ "$err" = "Tomewatch: the window needs a display (DISPLAY and WAYLAND_DISPLAY are not set); -CHECK- runs without one" ] ||
      fail "no display ($platform): $err"
  done
  echo "cli ok: $version"
  exit 0
fi

DESTDIR="$tmp/root" cmake --install "$build" --prefix /usr >/dev/null
root="$tmp/root/usr"
[ -x "$root/bin/Tomewatch" ] || fail "no executable"
[ "$(readlink "$root/bin/tomewatch")" = Tomewatch ] || fail "no lower-case tomewatch beside Tomewatch"
[ -f "$root/share/icons/hicolor/scalable/apps/tomewatch.svg" ] || fail "no icon"
desktop="$root/share/applications/tomewatch.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
grep -qx 'NoDisplay=true' "$desktop" || fail "desktop entry shows in menus"
grep -qx 'Icon=tomewatch' "$desktop" || fail "desktop entry names another icon"
man="$root/share/man/man1/Tomewatch.1.gz"
[ -f "$man" ] || fail "no manual page"
warnings="$(zcat "$man" | groff -man -Tutf8 -ww -z 2>&1)"
[ -z "$warnings" ] || fail "manual page warnings: $warnings"
text="$(zcat "$man" | groff -man -Tascii -P-c 2>/dev/null | sed 's/.\x08//g')"
for word in -TAG- -URL- -NEWEBOOKS- -NOEXIT- -CHECK- -DEADLINE- -SETLAST- -TRIES- -HISTORY- "EXIT STATUS" FILES ENVIRONMENT; do
  grep -q -- "$word" <<<"$text" || fail "manual page lacks $word"
done
for f in tomewatch.service tomewatch.timer tomewatch-check.service tomewatch-check.timer crontab; do
  [ -f "$root/share/doc/tomewatch/examples/$f" ] || fail "no example $f"
done
# The examples start the program where the install put it, whatever the prefix.
check_examples() {
  local prefix="$1" dir="$2/share/doc/tomewatch/examples" f named
  for f in tomewatch.service tomewatch-check.service crontab; do
    named="$(grep -oE '[^ (=$]*/Tomewatch\b' "$dir/$f" | sort -u)"
    [ "$named" = "$prefix/bin/Tomewatch" ] || fail "example $f of prefix $prefix starts: ${named:-nothing}"
  done
}
check_examples /usr "$root"
DESTDIR="$tmp/other" cmake --install "$build" --prefix /home/reader/.local >/dev/null
check_examples /home/reader/.local "$tmp/other/home/reader/.local"
rm -rf "$tmp/other"
copyright="$root/share/doc/tomewatch/copyright"
[ -f "$copyright" ] || fail "no copyright file"
# The licence the copyright file carries is LICENSE's, word for word.
licence="$(tail -n +5 "$(dirname "$0")/../../LICENSE")"
carried="$(sed -n '/^License: MIT$/,$p' "$copyright" | tail -n +2 | sed -e 's/^ //' -e 's/^\.$//')"
[ "$carried" = "$licence" ] || fail "the copyright file's licence differs from LICENSE"
grep -q '^Copyright: .* the Tomewatch developers$' "$copyright" || fail "copyright holder"
# The documents carry the program's own version.
version="$(env -i PATH="$PATH" HOME="$tmp" "$root/bin/Tomewatch" --version)"
version="${version#Tomewatch }"
man_version="$(zcat "$man" | sed -n 's/^\.TH TOMEWATCH 1 "[0-9-]*" "Tomewatch \([^"]*\)".*/\1/p')"
[ "$man_version" = "$version" ] || fail "manual page is for version '$man_version', the program is $version"
changelog="$root/share/doc/tomewatch/changelog.gz"
[ -f "$changelog" ] || fail "no changelog"
[ "$(zcat "$changelog" | head -n1)" = "tomewatch ($version) stable; urgency=medium" ] ||
  fail "changelog starts: $(zcat "$changelog" | head -n1)"
man_date="$(zcat "$man" | sed -n 's/^\.TH TOMEWATCH 1 "\([0-9-]*\)".*/\1/p')"
changelog_date="$(date -u -d "$(zcat "$changelog" | sed -n 's/^ -- .*  //p' | head -n1)" +%F)"
[ "$man_date" = "$changelog_date" ] || fail "manual page dated $man_date, its changelog entry $changelog_date"
grep -qF '[%General]' <<<"$text" || fail "manual page does not name the store's section [%General]"
# A stripped install (the package's) keeps no compiler notes (.comment).
DESTDIR="$tmp/stripped" cmake --install "$build" --prefix /usr --strip >/dev/null
if objdump -h "$tmp/stripped/usr/bin/Tomewatch" | grep -q ' \.comment '; then
  fail "the stripped program keeps its .comment section"
fi
rm -rf "$tmp/stripped"
# Nothing of the tests is installed.
extra="$(find "$tmp/root" -type f -o -type l | grep -Ev '/usr/(bin/[Tt]omewatch|share/(applications|icons|man|doc)/)' || true)"
[ -z "$extra" ] || fail "unexpected files: $extra"
echo "install tree ok"

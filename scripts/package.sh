#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (no errors allowed),
# unpacks it into a temporary folder and runs the unpacked program.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages dpkg-dev lintian desktop-file-utils groff-base
build "$ROOT/build"
cd "$ROOT/build"
rm -f tomewatch_*.deb
cpack -G DEB >/dev/null
deb="$(ls tomewatch_*.deb)"
echo "Package: $ROOT/build/$deb"
dpkg-deb -c "$deb"
report="$(lintian --display-info --pedantic "$deb" 2>&1 | grep -v 'running with root privileges' || true)"
echo "lintian: ${report:-no tags}"
if grep -q '^E: ' <<<"$report"; then
  echo "lintian reports errors" >&2
  exit 1
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
"$tmp/usr/bin/Tomewatch" --version

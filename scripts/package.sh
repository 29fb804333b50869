#!/usr/bin/env bash
# Builds the Debian package for the release it runs on in build-package
# (without the tests), checks the installed tree and the package with lintian
# (no errors or warnings allowed), unpacks it into a temporary folder and runs
# the unpacked program.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages dpkg-dev lintian desktop-file-utils groff-base
# A tree of its own without the tests; as root, with the packages only the
# tests use hidden, which shows the program needs none of them.
pkg="$ROOT/build-package"
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  unshare -m bash -c 'source "$1"; hide_test_only_packages; build "$2" -DBUILD_TESTING=OFF' \
    _ "$ROOT/scripts/common.sh" "$pkg"
else
  echo "Not root (or no mount namespace): built without hiding ${TEST_ONLY_PACKAGES[*]}"
  build "$pkg" -DBUILD_TESTING=OFF
fi
bash "$ROOT/tests/install/check-install.sh" "$pkg" tree
cd "$pkg"
rm -f tomewatch_*.deb
cpack -G DEB >/dev/null
deb="$(ls tomewatch_*.deb)"
echo "Package: $pkg/$deb"
dpkg-deb -c "$deb"
report="$(lintian --display-info --pedantic "$deb" 2>&1 | grep -v 'running with root privileges' || true)"
echo "lintian: ${report:-no tags}"
if grep -q '^[EW]: ' <<<"$report"; then
  echo "lintian reports errors or warnings" >&2
  exit 1
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
"$tmp/usr/bin/Tomewatch" --version

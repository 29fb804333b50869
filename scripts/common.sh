# Shared by the two commands of the README: installs what is missing from
# Debian's packages and builds. Safe to run again.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PACKAGES=(cmake g++ make libgl-dev qt6-base-dev qt6-webengine-dev qt6-httpserver-dev qt6-websockets-dev libgumbo-dev libxml2-dev pkgconf)
# The engine test queues keys as the platform does, through Qt's platform
# interface, whose headers only this package has.
PACKAGES+=(qt6-base-private-dev)
# Debian 12 packages Qt's OpenGL module apart; on Debian 13 the name is only
# one that qt6-base-dev provides, which dpkg-query never reports installed.
[ "$(. /etc/os-release && echo "${VERSION_ID:-}")" != 12 ] || PACKAGES+=(libqt6opengl6-dev)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

# build DIR [configure arguments...] [-- targets...]: everything unless
# targets are named, so a caller builds only what it runs.
build() {
  local dir="$1"; shift
  local configure=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do configure+=("$1"); shift; done
  [ $# -eq 0 ] || shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}" >/dev/null
  # shellcheck disable=SC2046
  cmake --build "$dir" $(jobs_flag) ${1:+--target "$@"}
}

# -j for every core, unless the caller chose a level (CMAKE_BUILD_PARALLEL_LEVEL).
jobs_flag() {
  [ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ] || echo "-j$(nproc)"
}

# Only the tests, the sample site and the in-memory model use these; the
# program must build without them.
TEST_ONLY_PACKAGES=(qt6-httpserver-dev libgumbo-dev)

# In a mount namespace of the caller's own (unshare -m, as root): hides those
# packages' headers, CMake package and pkg-config files, so that a build that
# reaches for one fails. Directories are replaced by empty ones, files by one
# that any compiler or pkg-config rejects.
hide_test_only_packages() {
  local empty poison path
  empty="$(mktemp -d)"
  poison="$(mktemp)"
  echo '#error only the tests may use this' >"$poison"
  while read -r path; do
    # Gone already: inside a folder hidden before it.
    [ -e "$path" ] || continue
    if [ -d "$path" ]; then
      mount --bind "$empty" "$path"
    else
      mount --bind "$poison" "$path"
    fi
    echo "hidden: $path"
  done < <(dpkg -L "${TEST_ONLY_PACKAGES[@]}" |
             grep -E '/include/.*/QtHttpServer$|/cmake/Qt6HttpServer$|\.pc$|^/usr/include/[^/]+\.h$')
  # The mounts keep what they show.
  rm "$poison"
  rmdir "$empty"
}

# Chromium's sandbox cannot start as root; only scripts turn it off, never the program.
sandbox_for_root() {
  if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
}

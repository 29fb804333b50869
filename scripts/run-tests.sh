#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then the widget-free
# library's tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages dpkg-dev lintian desktop-file-utils groff-base
sandbox_for_root
export QT_QPA_PLATFORM=offscreen
build "$ROOT/build"
(cd "$ROOT/build" && ctest --output-on-failure)
build "$ROOT/build-sanitize" -DTW_CORE_ONLY=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
(cd "$ROOT/build-sanitize" && ctest --output-on-failure -L core)

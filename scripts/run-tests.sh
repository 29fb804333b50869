#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then, under
# AddressSanitizer and UndefinedBehaviorSanitizer, the widget-free library's
# tests and the widget tests that need no engine (watch dialog, glue, page
# rules and inspector on the in-memory model).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages dpkg-dev lintian desktop-file-utils groff-base
sandbox_for_root
export QT_QPA_PLATFORM=offscreen
build "$ROOT/build"
(cd "$ROOT/build" && ctest --output-on-failure)
san="$ROOT/build-sanitize"
cmake -S "$ROOT" -B "$san" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" >/dev/null
cmake --build "$san" -j"$(nproc)" --target tst_core tst_queries store_writer tst_watch tst_rules tst_tools
(cd "$san" && ctest --output-on-failure -L 'core|widgets')

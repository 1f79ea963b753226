#!/usr/bin/env bash
# Takes the README's pictures again after a release build: docs/editor.png,
# the built module's editor window in a private X server (the window test's
# snapshot), and docs/ardour-editor.png, the editor in Ardour 7's GUI (the
# real-host test's snapshot; skipped where Ardour is not installed).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target test_editor_x11 quelta_xdrive CorvaneQuelta
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The factory programs, not the user's default bank.
HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" QUELTA_SNAPSHOT_DIR="$PWD/docs" build/release/tests/editor/x11/test_editor_x11 \
  --gtest_filter='ModuleWindowTest.OpensDrawsAndReopensInTheHostsWindow' >/dev/null
echo "docs/editor.png"
(cd build/release && QUELTA_SNAPSHOT_DIR="$OLDPWD/docs" ctest -R host.ardour_gui >/dev/null) &&
  echo "docs/ardour-editor.png"

#!/usr/bin/env bash
# Takes docs/editor.png again: the built module's editor window in a private
# X server (the window test's snapshot), after a release build.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target test_editor_x11
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The factory programs, not the user's default bank.
HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" QUELTA_SNAPSHOT_DIR="$PWD/docs" build/release/tests/editor/x11/test_editor_x11 \
  --gtest_filter='ModuleWindowTest.OpensDrawsAndReopensInTheHostsWindow' >/dev/null
echo "docs/editor.png"

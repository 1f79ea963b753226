#!/usr/bin/env bash
# The main job on a fresh machine: build, install the plug-in where Linux
# hosts look for VST 2.4 modules (~/.vst), and render a demo through it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"

module=build/release/src/plugin/CorvaneQuelta.so
mkdir -p "$HOME/.vst"
install -m 0755 "$module" "$HOME/.vst/CorvaneQuelta.so"
echo "Installed $HOME/.vst/CorvaneQuelta.so"

mkdir -p demo
output="$PWD/demo/quelta-demo.wav"
build/release/tools/quelta-host render "$HOME/.vst/CorvaneQuelta.so" --demo --program "wow tape" -o "$output"
echo "Demo rendered: $output"

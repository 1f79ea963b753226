#!/bin/sh
# A real host renders audio through the module: Ardour 7's headless Lua
# session tool, on its dummy audio backend, builds a session with a stereo
# track that carries a click generator and the effect, sets Mix 1.0 (wet only),
# DlyTime 0.03125 (100 ms) and Fbck 0, saves it, reopens it and exports two
# seconds; the rendered file must hold the click's echo 100 ms after it and
# nothing else.
#   ardour_render.sh MODULE.so [PLUGIN_NAME] [sanitized]
# Exit 77 (skipped) when the session tool or the scanner is not installed, or
# when the module is a sanitizer build, which loads only into a process with
# the sanitizer runtime.
set -u
module=$1
plugin_name=${2:-Corvane Quelta}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/host_checks.sh"
skip_sanitized "${3:-}" Ardour
. "$here/ardour_env.sh"

for tool in "$session_tool" "$scanner"; do require_tool "$tool" ardour; done
require_module "$module"

work=$(mktemp -d "${TMPDIR:-/tmp}/quelta-ardour-render.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
mkdir -p "$work/home" "$work/cache" "$work/config/ardour7/scripts" "$work/config/ardour7/export" \
         "$work/vst" "$work/out"
cp "$module" "$work/vst/"
# Ardour trusts a cache entry only when it is newer than the module file.
touch -d '1 minute ago' "$work/vst/$(basename "$module")"
cp "$here/ardour/click.lua" "$work/config/ardour7/scripts/quelta_test_click.lua"
cp "$here/ardour/float-wav.format" "$here/ardour/float-wav.preset" "$work/config/ardour7/export/"

fail() {
  echo "FAIL: $1"
  if [ -f "$2" ]; then
    echo "---- $2"
    cat "$2"
  fi
  exit 1
}

# The session tool only reads the plug-in cache; the scanner fills it.
run "$work/scan.log" 20 "$scanner" -f "$work/vst/$(basename "$module")" ||
  fail "the VST scanner rejected the module" "$work/scan.log"

run "$work/build.log" 35 "$session_tool" "$here/ardour/render.lua" build "$work/session" "$plugin_name"
status=$?
grep '^ok:' "$work/build.log"
[ $status -eq 0 ] || fail "building the session failed (exit $status)" "$work/build.log"
grep -q '^ok: session with the plug-in closed' "$work/build.log" ||
  fail "the build stage ended early" "$work/build.log"

run "$work/render.log" 45 "$session_tool" "$here/ardour/render.lua" render "$work/session" "$plugin_name" "$work/out"
status=$?
grep '^ok:' "$work/render.log"
[ $status -eq 0 ] || fail "rendering failed (exit $status)" "$work/render.log"
grep -q '^RESULT: pass' "$work/render.log" || fail "the render stage ended early" "$work/render.log"

# The module keeps its settings under the private configuration folder.
[ -f "$work/config/Vantry-audio/Quelta.ini" ] ||
  fail "the module wrote no settings file under XDG_CONFIG_HOME" "$work/render.log"
echo "ok: settings file in the private XDG_CONFIG_HOME"
echo "PASS: Ardour rendered the echo through $plugin_name"
exit 0

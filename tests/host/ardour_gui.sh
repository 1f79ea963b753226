#!/bin/sh
# A real host shows the plug-in's own editor: Ardour 7's GUI on a private Xvfb
# opens a session with a stereo track that carries the effect (built by the
# headless session tool, as the render test builds it), starts on its dummy
# audio backend, opens the mixer and the effect's window; the test then finds
# the panel on the screen by the pixels of its background.
#   ardour_gui.sh MODULE.so XDRIVE [PLUGIN_NAME] [sanitized]
# Exit 77 (skipped) when Ardour, its scanner or Xvfb is not installed, or for a
# sanitizer build of the module. With QUELTA_SNAPSHOT_DIR set, the screen is
# kept there as ardour-editor.png.
#
# Ardour is driven by fixed screen positions on a 1600 x 1000 screen (its
# first dialogs, the mixer button, the effect in the track's strip), so the
# steps wait generously; the panel itself is searched for, not assumed.
set -u
module=$1
xdrive=$2
plugin_name=${3:-Corvane Quelta}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/host_checks.sh"
skip_sanitized "${4:-}" Ardour
. "$here/ardour_env.sh"
ardour_gtk_path=/etc/ardour7:$ardour_lib
gui=$(ls "$ardour_lib"/ardour-7* 2>/dev/null | head -n 1)
for tool in "$session_tool" "$scanner" "$gui"; do require_tool "$tool" ardour; done
require_tool "$(command -v Xvfb)" xvfb

work=$(mktemp -d "${TMPDIR:-/tmp}/quelta-ardour-gui.XXXXXX")
xvfb=""
ardour=""
cleanup() {
  [ -n "$ardour" ] && kill "$ardour" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
mkdir -p "$work/home" "$work/cache" "$work/config/ardour7/scripts" "$work/vst"
cp "$module" "$work/vst/"
touch -d '1 minute ago' "$work/vst/$(basename "$module")"
cp "$here/ardour/click.lua" "$work/config/ardour7/scripts/quelta_test_click.lua"
# No first-run wizard; the dummy backend offered in the engine dialog.
touch "$work/config/ardour7/.a7"
cat >"$work/config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML

fail() {
  echo "FAIL: $1"
  [ -f "${2:-}" ] && tail -n 30 "$2"
  [ -n "${QUELTA_SNAPSHOT_DIR:-}" ] && "$xdrive" grab "$QUELTA_SNAPSHOT_DIR/ardour-failed.png"
  exit 1
}

run "$work/scan.log" 20 "$scanner" -f "$work/vst/$(basename "$module")" ||
  fail "the VST scanner rejected the module" "$work/scan.log"
run "$work/build.log" 35 "$session_tool" "$here/ardour/render.lua" build "$work/session" "$plugin_name" ||
  fail "building the session failed" "$work/build.log"
echo "ok: session with the plug-in built"

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in 1 2 3 4 5 6 7 8 9 10; do [ -s "$work/display" ] && break; sleep 0.5; done
[ -s "$work/display" ] || fail "Xvfb did not start" "$work/xvfb.log"
DISPLAY=":$(cat "$work/display")"
export DISPLAY

run "$work/gui.log" 150 "$gui" "$work/session/render.ardour" &
ardour=$!
sleep 35
"$xdrive" key Return            # the session was saved on another engine: OK
sleep 4
"$xdrive" click 806 358          # the engine dialog's audio system
sleep 2
"$xdrive" key Down; sleep 0.3; "$xdrive" key Down; sleep 0.5
"$xdrive" key Return             # "None (Dummy)"
sleep 2
"$xdrive" click 1019 660         # Start
sleep 20
"$xdrive" click 1326 73          # Mix
sleep 4
"$xdrive" dclick 331 237         # the effect in the track's strip: its window
where=$("$xdrive" find-panel 30) || fail "no window shows the plug-in's panel" "$work/gui.log"
echo "ok: the plug-in's editor shows in Ardour's window at $where"
[ -n "${QUELTA_SNAPSHOT_DIR:-}" ] && "$xdrive" grab "$QUELTA_SNAPSHOT_DIR/ardour-editor.png" 0 0 1350 715
kill -0 "$ardour" 2>/dev/null || fail "Ardour ended early" "$work/gui.log"
echo "PASS: Ardour shows the editor of $plugin_name"
exit 0

#!/bin/sh
# A second real host accepts the module: Qtractor's plug-in scanner loads it
# in a private home and must report the effect's name, its two inputs and
# outputs, its 36 parameters and its editor.
#   qtractor_scan.sh MODULE.so [EXPECTED_NAME] [sanitized]
# Exit 77 (skipped) when the scanner is not installed, or when the module is a
# sanitizer build, which loads only into a process with the sanitizer runtime.
set -u
module=$1
expected_name=${2:-Corvane Quelta}
. "$(cd "$(dirname "$0")" && pwd)/host_checks.sh"
skip_sanitized "${3:-}" "the scanner"
scanner=qtractor_plugin_scan
for candidate in ${QTRACTOR_SCANNER:-} /usr/lib/*/qtractor/qtractor_plugin_scan; do
  if [ -x "$candidate" ]; then scanner=$candidate; break; fi
done
require_tool "$scanner" qtractor
require_module "$module"

work=$(mktemp -d "${TMPDIR:-/tmp}/quelta-qtractor-scan.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home"

# The scanner reads one "TYPE:path" request a line and answers one line per
# plug-in: VST|name|audio ins:outs|MIDI ins:outs|parameters:...|flags|path|...
if ! echo "VST2:$module" | HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
     timeout 60 "$scanner" >"$work/scan.log" 2>&1; then
  echo "FAIL: the scanner stopped on $module"
  cat "$work/scan.log"
  exit 1
fi
line=$(grep '^VST|' "$work/scan.log" | head -n 1)
if [ -z "$line" ]; then
  echo "FAIL: the scanner reported no plug-in in $module"
  cat "$work/scan.log"
  exit 1
fi
echo "$line"

field() { echo "$line" | cut -d'|' -f"$1"; }
status=0
check() {  # what, expected, found
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1 is '$3', expected '$2'"
    status=1
  fi
}
check "the name" "$expected_name" "$(field 2)"
check "the audio inputs and outputs" "2:2" "$(field 3)"
check "the parameter count" "36" "$(field 5 | cut -d: -f1)"
case "|$(field 6)|" in
  *GUI*) ;;
  *) echo "FAIL: no editor among the flags '$(field 6)'"; status=1 ;;
esac
exit $status

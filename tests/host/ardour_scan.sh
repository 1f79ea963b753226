#!/bin/sh
# A real host accepts the module: Ardour 7's VST 2.4 scanner loads it in a
# private home and cache folder; the cache entry it writes must name the
# effect and its two inputs and outputs.
#   ardour_scan.sh MODULE.so [EXPECTED_NAME] [sanitized]
# Exit 77 (skipped) when the scanner is not installed, or when the module is a
# sanitizer build, which loads only into a process with the sanitizer runtime.
set -u
module=$1
expected_name=${2:-Corvane Quelta}
. "$(cd "$(dirname "$0")" && pwd)/host_checks.sh"
skip_sanitized "${3:-}" "the scanner"
scanner_dir=${ARDOUR_LIB_DIR:-/usr/lib/ardour7}
scanner=$scanner_dir/ardour-vst-scanner
require_tool "$scanner" ardour
require_module "$module"

work=$(mktemp -d "${TMPDIR:-/tmp}/quelta-ardour-scan.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home" "$work/cache" "$work/config"

if ! LD_LIBRARY_PATH="$scanner_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" HOME="$work/home" \
     XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" \
     timeout 120 "$scanner" -f -v "$module" >"$work/scan.log" 2>&1; then
  echo "FAIL: the scanner rejected $module"
  cat "$work/scan.log"
  exit 1
fi

cache=$(find "$work/cache" -name '*.v2i' -type f | head -n 1)
if [ -z "$cache" ]; then
  echo "FAIL: the scanner wrote no cache file"
  cat "$work/scan.log"
  exit 1
fi

status=0
check() {
  if grep -q -- "$1" "$cache"; then
    echo "ok: $2"
  else
    echo "FAIL: $2 (looked for $1)"
    status=1
  fi
}
check "name=\"$expected_name\"" "name \"$expected_name\""
check 'n_inputs="2"' "2 inputs"
check 'n_outputs="2"' "2 outputs"
check 'can_process_replace="1"' "replacing processing"
[ $status -eq 0 ] || cat "$cache"

# A fresh instance stores the default controller map in its settings file.
settings="$work/config/Vantry-audio/Quelta.ini"
if [ ! -f "$settings" ]; then
  echo "FAIL: the instance wrote no settings file ($settings)"
  status=1
else
  for entry in param000=102 param003=105 param004=107 param017=120; do
    if grep -qx "$entry" "$settings"; then
      echo "ok: settings hold $entry"
    else
      echo "FAIL: settings lack $entry"
      status=1
    fi
  done
  [ $status -eq 0 ] || cat "$settings"
fi
exit $status

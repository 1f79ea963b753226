#!/usr/bin/env bash
# The delay job of the peer comparison (one 500 ms stereo line, feedback 0.5,
# 4 kHz high cut) for our plug-in and the other delays installed here, timed
# side by side in one process by tools/peer-time, netted against a plain copy.
#   bench/peer_compare.sh BUILD_DIR [peer-time options, e.g. --check 0.5]
#   bench/peer_compare.sh BUILD_DIR --counts
# --counts gives instructions per stereo frame instead (callgrind, each job in
# a run of its own, less the copy's).
# Peers: lsp-plugins-vst (Artistic Delay), zam-plugins (ZamDelay),
# ardour-lv2-plugins (a-delay), calf-plugins (Vintage Delay: no high cut, its
# "tape" medium filters the repeats instead). The mono LV2 ones run as one
# instance per channel.
set -euo pipefail
build=$(realpath "${1:?build directory}")
shift
# The plug-ins run with a home of their own, so that none touches the user's.
HOME=$(mktemp -d)
export HOME
trap 'rm -rf "$HOME"' EXIT
jobs=(
  "vst:$build/src/plugin/CorvaneQuelta.so,DlyTime=0.15625,Fbck=0.5,HiCut=0.75"
  "vst:/usr/lib/vst/lsp-plugins/art-delay-stereo.so,dmax=0.125,on0=1,dadd0=0.001953125,fbe0=1,fbg0=0.92474,fbadd0=0.001953125,hc0=1,fhc0=0.43622"
  "lv2:urn:zamaudio:ZamDelay,time=500,sync=0,feedb=0.5,lpf=4000,drywet=0.5,inv=0"
  "lv2:urn:ardour:a-delay,time=500,sync=0,feedback=50,lpf=4000,drywet=50,enable=1"
  "lv2:http://calf.sourceforge.net/plugins/VintageDelay,timing=1,ms=500,subdiv=4,time_l=4,time_r=4,feedback=0.5,medium=1"
)
if [[ "${1:-}" != --counts ]]; then
  "$build/tools/peer-time" "$@" "${jobs[@]}"
  exit
fi
# One warm-up and one timed round of 2 s each: 4 s of frames counted.
frames=$((4 * 44100))
count() {
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*timedFrames*' \
    "$build/tools/peer-time" --seconds 2 --rounds 1 "$1" >/dev/null 2>&1
  callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",","",$1); print $1}'
  rm -f "$out"
}
copy=$(count copy)
first=
for job in "${jobs[@]}"; do
  net=$(echo "($(count "$job") - $copy) / $frames" | bc -l)
  first=${first:-$net}
  printf '%-60s %10.1f instr/frame  first/this %6.3f\n' "${job%%,*}" "$net" "$(echo "$first / $net" | bc -l)"
done

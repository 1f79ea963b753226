#!/usr/bin/env bash
# Instructions per stereo frame (callgrind) and ns per frame for the rows of
# the engine's cost table, for one or more builds of quelta_frame_count. The
# instruction counts, which no load can move, are taken in parallel; the
# timings then run the builds in turn row by row, so that they see the same
# machine.
#   bench/frame_counts.sh OLD/quelta_frame_count NEW/quelta_frame_count
set -euo pipefail
rows=(
  "Program0 512 noise" "Program0 1 noise" "Program0 2 noise" "Program0 4 noise"
  "Program0 16 noise" "Program0 512 silence" "Program0 512 subnormal"
  "ManVco0 512 noise" "ManVco1 512 noise" "ManVco075 512 noise" "ManVco025 512 noise"
  "ManVco025 16 noise" "ManVco025 4 noise" "ManVco01 512 noise" "ManVco04 512 noise"
  "ManVco04 16 noise" "ManVco06 512 noise" "ManVco09 512 noise" "ManVco001 512 noise"
  "Depth1Envelope 512 noise" "Depth1EnvelopeFeedback 512 noise" "Depth1Sine 512 noise"
  "Depth1Square 512 noise" "DelayDoubling 512 noise" "FeedbackHighCut 512 noise"
  "FeedbackHighCut 1 noise"
)
frames=32768
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() {  # build index, row index, build, row...
  local out="$1" b="$2"; shift 2
  valgrind --tool=callgrind --callgrind-out-file="$out.cg" --toggle-collect='*measuredFrames*' \
    "$b" "$@" >/dev/null 2>&1
  callgrind_annotate "$out.cg" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",","",$1); print $1}' >"$out"
  rm -f "$out.cg"
}
export -f count
builds=("$@")
for bi in "${!builds[@]}"; do
  for ri in "${!rows[@]}"; do
    printf '%s\0%s\0%s\0' "$work/$bi.$ri" "${builds[$bi]}" "${rows[$ri]}"
  done
done | xargs -0 -n 3 -P "$(nproc)" bash -c 'count "$0" "$1" $2'

printf '%-36s' "row"
for b in "${builds[@]}"; do printf ' | %14s %8s' "instr($(basename "$(dirname "$(dirname "$b")")"))" "ns"; done
printf '\n'
for ri in "${!rows[@]}"; do
  printf '%-36s' "${rows[$ri]}"
  for bi in "${!builds[@]}"; do
    ns=$("${builds[$bi]}" ${rows[$ri]} 20 | sed -n 's/.*, \([0-9.]*\) ns per frame/\1/p')
    printf ' | %14.1f %8s' "$(echo "$(cat "$work/$bi.$ri") / $frames" | bc -l)" "$ns"
  done
  printf '\n'
done

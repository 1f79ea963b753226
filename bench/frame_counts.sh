#!/usr/bin/env bash
# Instructions per stereo frame (callgrind) and ns per frame for the rows of
# the engine's cost table, for one or more builds of quelta_frame_count run in
# turn row by row, so that the timings of the builds see the same machine.
#   bench/frame_counts.sh OLD/quelta_frame_count NEW/quelta_frame_count
set -euo pipefail
rows=(
  "Program0 512 noise" "Program0 1 noise" "Program0 2 noise" "Program0 4 noise"
  "Program0 16 noise" "Program0 512 silence" "Program0 512 subnormal"
  "ManVco0 512 noise" "ManVco1 512 noise" "ManVco075 512 noise" "ManVco025 512 noise"
  "Depth1Envelope 512 noise" "Depth1EnvelopeFeedback 512 noise" "Depth1Sine 512 noise"
  "Depth1Square 512 noise" "DelayDoubling 512 noise" "FeedbackHighCut 512 noise"
  "FeedbackHighCut 1 noise"
)
frames=32768
printf '%-36s' "row"
for b in "$@"; do printf ' | %14s %8s' "instr($(basename "$(dirname "$b")"))" "ns"; done
printf '\n'
for row in "${rows[@]}"; do
  printf '%-36s' "$row"
  for b in "$@"; do
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*measuredFrames*' \
      "$b" $row >/dev/null 2>&1
    ir=$(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",","",$1); print $1}')
    rm -f "$out"
    ns=$("$b" $row 20 | sed -n 's/.*, \([0-9.]*\) ns per frame/\1/p')
    printf ' | %14.1f %8s' "$(echo "$ir / $frames" | bc -l)" "$ns"
  done
  printf '\n'
done

#!/usr/bin/env bash
# The delay job of the peer comparison (one 500 ms stereo line, feedback 0.5,
# 4 kHz high cut) for our plug-in and the other delays installed here, timed
# side by side in one process by tools/peer-time, netted against a plain copy.
#   bench/peer_compare.sh BUILD_DIR [--check 0.5 | peer-time options]
# Peers: lsp-plugins-vst (Artistic Delay), zam-plugins (ZamDelay),
# ardour-lv2-plugins (a-delay), calf-plugins (Vintage Delay: no high cut, its
# "tape" medium filters the repeats instead). The mono LV2 ones run as one
# instance per channel.
set -euo pipefail
build=${1:?build directory}
shift
exec "$build/tools/peer-time" "$@" \
  "vst:$build/src/plugin/CorvaneQuelta.so,DlyTime=0.15625,Fbck=0.5,HiCut=0.75" \
  "vst:/usr/lib/vst/lsp-plugins/art-delay-stereo.so,dmax=0.125,on0=1,dadd0=0.001953125,fbe0=1,fbg0=0.92474,fbadd0=0.001953125,hc0=1,fhc0=0.43622" \
  "lv2:urn:zamaudio:ZamDelay,time=500,sync=0,feedb=0.5,lpf=4000,drywet=0.5,inv=0" \
  "lv2:urn:ardour:a-delay,time=500,sync=0,feedback=50,lpf=4000,drywet=50,enable=1" \
  "lv2:http://calf.sourceforge.net/plugins/VintageDelay,timing=1,ms=500,subdiv=4,time_l=4,time_r=4,feedback=0.5,medium=1"

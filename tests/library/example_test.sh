#!/usr/bin/env bash
# The example program on a video the viewer records from its synthetic
# camera: one line a frame, and a pose on most of them.
#   example_test.sh ARVIEWER TRACK_VIDEO
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$1" --headless --source synthetic --frames 30 --record "$work/x.mkv" >"$work/viewer.txt" 2>&1 ||
  { cat "$work/viewer.txt"; exit 1; }
"$2" "$work/x.mkv" >"$work/poses.txt"
cat "$work/poses.txt"
frames=$(grep -c '^[0-9]*: ' "$work/poses.txt")
poses=$(grep -c '^[0-9]*: t = ' "$work/poses.txt")
[ "$frames" -eq 30 ] || { echo "track_video printed $frames frames, expected 30"; exit 1; }
[ "$poses" -ge 25 ] || { echo "track_video printed $poses poses of 30"; exit 1; }

#!/usr/bin/env bash
# Writes the demo movie OUT_DIR/demo.wmv (default: data/video): 640 by 360,
# 25 frames a second, 6 seconds.
#
#   make_demo_video.sh [OUT_DIR]
#
# The tool is the one TARN_VIDEO_DEMO names; without it, it is built in
# build/release first. The encoders run bit-exact, so the committed movie
# changes only when the drawing does.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out_dir="${1:-$root/data/video}"

if [ -z "${TARN_VIDEO_DEMO:-}" ]; then
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/release" --target tarn_video_demo >/dev/null
  TARN_VIDEO_DEMO="$root/build/release/tools/video/tarn_video_demo"
fi

mkdir -p "$out_dir"
"$TARN_VIDEO_DEMO" "$out_dir/demo.wmv" 640 360 6 25 600000

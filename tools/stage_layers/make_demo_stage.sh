#!/usr/bin/env bash
# Draws the demo stage's images and packs them: OUT_DIR/bg00_panel.pcs (the
# panels) and OUT_DIR/bg00_object.pcs (the stage object bank's images)
# (default: data/bg).
#
#   make_demo_stage.sh [OUT_DIR]
#
# The tools are the ones TARN_STAGE_LAYERS and TARN_PCS_PACK name; without
# both, they are built in build/release first. The output is the same on
# every run, so the committed containers change only when the drawing does.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out_dir="${1:-$root/data/bg}"

if [ -z "${TARN_STAGE_LAYERS:-}" ] || [ -z "${TARN_PCS_PACK:-}" ]; then
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/release" --target tarn_stage_layers tarn_pcs_pack >/dev/null
  TARN_STAGE_LAYERS="$root/build/release/tools/stage_layers/tarn_stage_layers"
  TARN_PCS_PACK="$root/build/release/tools/pcs/tarn_pcs_pack"
fi

png_dir="$(mktemp -d)"
trap 'rm -rf "$png_dir"' EXIT
"$TARN_STAGE_LAYERS" "$png_dir"

mkdir -p "$out_dir"
for part in panel object; do
  args=()
  while read -r file column row; do
    args+=(--origin "$column,$row" "$png_dir/$part/$file")
  done < "$png_dir/$part/images.txt"
  "$TARN_PCS_PACK" --skip-empty -o "$out_dir/bg00_$part.pcs" "${args[@]}"
done

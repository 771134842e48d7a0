#!/usr/bin/env bash
# Draws the demo fighters' sprites and packs each fighter's images into its
# sprite container: OUT_DIR/00.pcs and OUT_DIR/01.pcs, and the shared hit
# effects into OUT_DIR/common_fx.pcs (default: data/fighter).
#
#   make_demo_fighters.sh [--png DIR | --from-png DIR] [OUT_DIR]
#
#   --png DIR       keep the drawn images in DIR/00 and DIR/01 to look at or edit
#   --from-png DIR  pack the images of DIR (as --png left them, perhaps edited)
#                   instead of drawing them
#
# The tools are the ones TARN_FIGHTER_SPRITES and TARN_PCS_PACK name; without
# both, they are built in build/release first. The output is the same on
# every run, so the committed containers change only when the drawing does.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

png_dir=""
from_png=0
out_dir="$root/data/fighter"
while [ $# -gt 0 ]; do
  case "$1" in
    --png) png_dir="$2"; shift 2 ;;
    --from-png) png_dir="$2"; from_png=1; shift 2 ;;
    -*) echo "usage: $0 [--png DIR | --from-png DIR] [OUT_DIR]" >&2; exit 2 ;;
    *) out_dir="$1"; shift ;;
  esac
done

if [ -z "${TARN_FIGHTER_SPRITES:-}" ] || [ -z "${TARN_PCS_PACK:-}" ]; then
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/release" --target tarn_fighter_sprites tarn_pcs_pack >/dev/null
  TARN_FIGHTER_SPRITES="$root/build/release/tools/fighter_sprites/tarn_fighter_sprites"
  TARN_PCS_PACK="$root/build/release/tools/pcs/tarn_pcs_pack"
fi

if [ -z "$png_dir" ]; then
  png_dir="$(mktemp -d)"
  trap 'rm -rf "$png_dir"' EXIT
fi
if [ "$from_png" -eq 0 ]; then
  "$TARN_FIGHTER_SPRITES" "$png_dir" >/dev/null
fi

mkdir -p "$out_dir"
for fighter in 00 01 common_fx; do
  # images.txt lists the images in container order with their origins.
  args=()
  origin=""
  while read -r file column row; do
    if [ "$column,$row" != "$origin" ]; then
      origin="$column,$row"
      args+=(--origin "$origin")
    fi
    args+=("$png_dir/$fighter/$file")
  done < "$png_dir/$fighter/images.txt"
  # The fighters' images are paletted; the shared effects keep their colours.
  mode=()
  if [ "$fighter" != common_fx ]; then
    mode=(--paletted)
  fi
  "$TARN_PCS_PACK" --skip-empty "${mode[@]}" -o "$out_dir/$fighter.pcs" "${args[@]}"
done

#!/usr/bin/env bash
# Packs the menu figures' sprite containers from the demo fighters' images:
# OUT_DIR/char_sel.pcs and OUT_DIR/customize.pcs (default: data/fighter),
# the same twelve poses of each demo fighter in both, fighter 00's first
# (images 0 to 11), then fighter 01's (12 to 23), in the order of POSES.
#
#   make_figure_banks.sh [OUT_DIR]
#
# The tools are the ones TARN_FIGHTER_SPRITES and TARN_PCS_PACK name; without
# both, they are built in build/release first. The output is the same on
# every run.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out_dir="${1:-$root/data/fighter}"

POSES="idle_0 idle_1 walk_0 walk_1 walk_2 walk_3 attack_windup attack_strike attack_recover light_strike special_0 special_1"

if [ -z "${TARN_FIGHTER_SPRITES:-}" ] || [ -z "${TARN_PCS_PACK:-}" ]; then
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/release" --target tarn_fighter_sprites tarn_pcs_pack >/dev/null
  TARN_FIGHTER_SPRITES="$root/build/release/tools/fighter_sprites/tarn_fighter_sprites"
  TARN_PCS_PACK="$root/build/release/tools/pcs/tarn_pcs_pack"
fi

png_dir="$(mktemp -d)"
trap 'rm -rf "$png_dir"' EXIT
"$TARN_FIGHTER_SPRITES" "$png_dir" >/dev/null

args=()
for fighter in 00 01; do
  for pose in $POSES; do
    # The figures share one origin: between the feet.
    file="$(ls "$png_dir/$fighter" | grep -E "^[0-9]+_${pose}\.png$")"
    args+=("$png_dir/$fighter/$file")
  done
done
mkdir -p "$out_dir"
# The select screen's figures stand 12 units up in their target, so that
# the soles (a few rows under the origin) stay inside its lower edge.
"$TARN_PCS_PACK" --skip-empty --paletted -o "$out_dir/char_sel.pcs" --origin 128,262 "${args[@]}"
"$TARN_PCS_PACK" --skip-empty --paletted -o "$out_dir/customize.pcs" --origin 128,250 "${args[@]}"

#!/usr/bin/env bash
# Renders brindlecap.svg into the PNG sizes of the hicolor icon theme, as
# icons/brindlecap-SIZE.png beside this script (cmake --install puts them in the theme).
# Needs rsvg-convert (Debian: librsvg2-bin). Run it again after changing the SVG:
#     resources/make_hicolor_icons.sh
set -euo pipefail
cd "$(dirname "$0")"

# Outline width in pixels for each size, as make_icons.py draws the tray icon: about one
# pixel at 16 px, a little more as the icon grows, so the bell stays readable on light and
# dark backgrounds at every size.
declare -A outline_px=([16]=1.0 [22]=1.2 [24]=1.25 [32]=1.5 [48]=2.0 [64]=2.5 [128]=4.0 [256]=7.0)

mkdir -p icons
style=$(mktemp)
trap 'rm -f "$style"' EXIT
for size in 16 22 24 32 48 64 128 256; do
  # The SVG's own units run 0..100; an outline of p pixels is a stroke twice that wide.
  width=$(awk -v p="${outline_px[$size]}" -v s="$size" 'BEGIN { printf "%.3f", 2 * p * 100 / s }')
  printf '.outline { stroke-width: %s; }\n' "$width" > "$style"
  rsvg-convert --stylesheet "$style" -w "$size" -h "$size" brindlecap.svg \
    -o "icons/brindlecap-$size.png"
  echo "icons/brindlecap-$size.png"
done

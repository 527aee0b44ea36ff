#!/usr/bin/env bash
# Renders the larger program icons from res/icons/ubix.svg. The 16 and 32 px icons are drawn
# by hand for those sizes (the .xpm files) and are not rendered. Needs rsvg-convert
# (install-deps.sh --icons).
set -euo pipefail
cd "$(dirname "$0")/../res/icons"
for size in 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" ubix.svg --output "ubix-$size.png"
done

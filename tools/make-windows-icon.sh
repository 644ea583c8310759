#!/usr/bin/env bash
# Makes host/windows/resources/app_icon.ico, the Windows program's icon, from the shield symbol in
# app/ui/icons/shield.svg, drawn in the accent blue at the sizes Windows asks for. The .ico is committed;
# run this again only when the symbol changes. Needs rsvg-convert (librsvg2-bin) and ImageMagick.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The symbol has no fill of its own; give it the accent colour.
sed 's|<path |<path fill="#2F6FE0" |' "$root/app/ui/icons/shield.svg" > "$work/shield.svg"
sizes=(16 20 24 32 40 48 64 256)
for s in "${sizes[@]}"; do
  rsvg-convert -w "$s" -h "$s" -o "$work/$s.png" "$work/shield.svg"
done
# ImageMagick's own convert (the first one on the PATH may be a stand-in).
convert=$(command -v convert-im6.q16 || command -v magick || command -v convert)
"$convert" $(printf "$work/%s.png " "${sizes[@]}") "$root/host/windows/resources/app_icon.ico"

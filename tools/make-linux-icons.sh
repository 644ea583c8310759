#!/usr/bin/env bash
# Makes the Linux package's icons in packaging/linux/icons/ (the freedesktop hicolor theme's layout) from the
# shield symbol in app/ui/icons/shield.svg, in the accent blue of the Windows icon: the scalable SVG and PNGs
# from 16 to 512 pixels. The results are committed; run this again only when the symbol changes. Needs
# rsvg-convert (librsvg2-bin).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/packaging/linux/icons"
rm -rf "$out"
mkdir -p "$out/scalable/apps"
# The symbol has no fill of its own; give it the accent colour. Its box leaves a wide margin meant for a
# symbol beside text; as a program's icon in a menu the shield fills the box (x 160-800, y -881 to -81 of
# the symbol's units), less a small margin.
sed -e 's|<path |<path fill="#2F6FE0" |' -e 's|viewBox="[^"]*"|viewBox="40 -941 880 880"|' \
  "$root/app/ui/icons/shield.svg" > "$out/scalable/apps/zendari-auth.svg"
for s in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "$out/${s}x${s}/apps"
  rsvg-convert -w "$s" -h "$s" -o "$out/${s}x${s}/apps/zendari-auth.png" "$out/scalable/apps/zendari-auth.svg"
done

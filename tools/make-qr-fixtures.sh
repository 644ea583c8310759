#!/usr/bin/env bash
# Makes the QR pictures in tests/data, once, with qrencode and ImageMagick from Debian
# (apt-get install qrencode imagemagick). The pictures are committed; the tests never run this.
# Each picture has a sidecar .txt with the exact text its code holds (or the message it must give).
set -euo pipefail
cd "$(dirname "$0")/../tests/data"
im=convert-im6.q16
command -v "$im" >/dev/null || im=convert

link='otpauth://totp/ACME%20Co:alice@example.com?secret=JBSWY3DPEHPK3PXP&issuer=ACME%20Co'
migration='otpauth-migration://offline?data=CjEKCkhlbGxvId6tvu8SGEV4YW1wbGU6YWxpY2VAZ29vZ2xlLmNvbRoHRXhhbXBsZSABKAEwAhABGAEgACi9q%2FHoBQ%3D%3D'
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A screenshot: an 8-bit RGB PNG, a code in a window-like frame with some text around it.
qrencode -s 6 -m 4 -o "$tmp/code.png" "$link"
$im -size 900x700 xc:'#f3f3f3' -fill '#dddddd' -draw 'rectangle 0,0 900,40' \
    -fill '#333333' -pointsize 18 -annotate +20+28 'Set up two-factor authentication' \
    "$tmp/code.png" -geometry +300+200 -composite -define png:color-type=2 -depth 8 screenshot-8bit.png
printf '%s' "$link" > screenshot-8bit.txt

# One bit per pixel.
qrencode -s 4 -m 4 -o "$tmp/mono.png" "$link"
$im "$tmp/mono.png" -monochrome -define png:bit-depth=1 -define png:color-type=0 mono-1bit.png
printf '%s' "$link" > mono-1bit.txt

# A palette picture, with colours rather than black and white.
qrencode -s 5 -m 4 --foreground=1a237e --background=fff8e1 -o "$tmp/pal.png" "$link"
$im "$tmp/pal.png" -colors 16 -define png:color-type=3 palette.png
printf '%s' "$link" > palette.txt

# Sixteen bits per sample.
$im "$tmp/code.png" -depth 16 -define png:color-type=2 -define png:bit-depth=16 rgb-16bit.png
printf '%s' "$link" > rgb-16bit.txt

# Black modules on a transparent background whose hidden colour is black too, as many programs save it:
# it reads as solid black, or inverted, unless composited onto white.
qrencode -s 6 -m 4 -o "$tmp/mig.png" "$migration"
$im "$tmp/mig.png" -negate -alpha copy -channel RGB -evaluate set 0 +channel \
    -define png:color-type=6 transparent.png
printf '%s' "$migration" > transparent.txt

# A photo: a small code, rotated a little, in a large noisy frame with a gradient, as a JPEG.
qrencode -s 5 -m 4 -o "$tmp/small.png" "$link"
$im -size 1600x1200 gradient:'#8a7f6a-#3c4650' -attenuate 0.6 +noise Gaussian \
    \( "$tmp/small.png" -background white -rotate 4 \) -geometry +980+610 -composite \
    -blur 0x0.6 -quality 82 photo.jpg
printf '%s' "$link" > photo.txt

# Not a picture at all, whatever its name says.
printf 'These are not the pixels you are looking for.\n' > not-a-picture.png
printf '%s' 'That file is not a picture this app can read.' > not-a-picture.txt

# A picture without a code.
$im -size 640x480 gradient:'#204060-#d0a070' -attenuate 0.4 +noise Gaussian -quality 85 no-code.jpg
printf '%s' 'No QR code found in that picture.' > no-code.txt

# A 48-megapixel phone photo of a setup page: 8,000 x 6,000, the code a little soft and turned, kept small
# on disk by a plain background and a low JPEG quality. Built in two steps to stay inside ImageMagick's
# memory policy.
qrencode -s 40 -m 4 -o "$tmp/large.png" "$link"
$im "$tmp/large.png" -background white -rotate 3 -blur 0x2 "$tmp/large-turned.png"
$im -size 8000x6000 gradient:'#9a8f7a-#4c5660' "$tmp/large-turned.png" -geometry +4300+2100 -composite \
    -quality 45 photo-8000x6000.jpg
printf '%s' "$link" > photo-8000x6000.txt

# A 6,000 x 6,000 RGB PNG: decoded whole, it is larger than Qt's default allocation limit.
$im -size 6000x6000 xc:white "$tmp/large-turned.png" -geometry +2000+2000 -composite \
    -define png:color-type=2 -depth 8 screenshot-6000.png
printf '%s' "$link" > screenshot-6000.txt

# A PNG whose header claims 100,000 x 100,000 pixels, followed by almost nothing: it must be refused from
# its header, before anything is allocated.
python3 - <<'PY'
import struct, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
ihdr = struct.pack('>IIBBBBB', 100000, 100000, 8, 2, 0, 0, 0)
with open('huge-header.png', 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(b'\0' * 64)) +
            chunk(b'IEND', b''))
PY
printf '%s' 'That picture is too large to read.' > huge-header.txt

# Letters beyond ASCII in a code's 8-bit data without a character-set marker, as many generators write them:
# UTF-8 (read as UTF-8, not as ISO-8859-1) and, from older ones, ISO-8859-1 (not valid UTF-8).
utf8_link='otpauth://totp/Café Münster:zoë@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Café Münster'
printf '%s' "$utf8_link" | qrencode -8 -s 6 -m 4 -o utf8-label.png
printf '%s' "$utf8_link" > utf8-label.txt
printf 'otpauth://totp/Caf\xe9:zo\xeb@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Caf\xe9' |
  qrencode -8 -s 6 -m 4 -o latin1-label.png
printf '%s' 'otpauth://totp/Café:zoë@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Café' > latin1-label.txt

# The smallest a code can be drawn: one pixel a module.
qrencode -s 1 -m 4 -o one-pixel-modules.png "$link"
printf '%s' "$link" > one-pixel-modules.txt

ls -l

#!/usr/bin/env bash
# Makes the two run-time assets of the no-signal screen:
#   assets/Video-over-IP.jpg  1920x1080 baseline JPEG: "Video over IP" on a gradient
#   assets/ASC16.hzk          4096-byte 8x16 font, 256 glyphs of 16 bytes
# The font is the glyph table of Debian's console-setup-linux Lat15-VGA16
# (a PSF1 file: 4-byte header, then 256 glyphs of 16 bytes).
# Needs: ffmpeg (with drawtext), fonts-dejavu-core, console-setup-linux.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/assets"
mkdir -p "$out"

font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
ffmpeg -v error -y -f lavfi \
  -i "gradients=s=1920x1080:c0=0x102a5c:c1=0x2d8bb8:x0=0:y0=0:x1=1920:y1=1080:nb_colors=2:seed=1,format=yuv420p" \
  -vf "drawtext=fontfile=$font:text='Video over IP':fontcolor=white:fontsize=140:x=(w-text_w)/2:y=(h-text_h)/2-60:shadowcolor=black@0.5:shadowx=6:shadowy=6" \
  -frames:v 1 -pix_fmt yuvj420p -q:v 3 "$out/Video-over-IP.jpg"

psf=/usr/share/consolefonts/Lat15-VGA16.psf.gz
hdr=$(zcat "$psf" | head -c 4 | od -An -tx1 | tr -d ' \n')
# PSF1 magic 36 04, mode bit 0 clear (256 glyphs), 16 bytes per glyph
case "$hdr" in
  3604?[02468ace]10) ;;
  *) echo "unexpected PSF1 header $hdr" >&2; exit 1 ;;
esac
zcat "$psf" | tail -c +5 | head -c 4096 > "$out/ASC16.hzk"
test "$(stat -c %s "$out/ASC16.hzk")" -eq 4096
echo "made $out/Video-over-IP.jpg and $out/ASC16.hzk"

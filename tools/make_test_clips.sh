#!/usr/bin/env bash
# Makes the two small clips of the decoder tests (tests/media/data/):
# 320x240, 10 frames, one slice per picture, no B-frames, raw Annex B.
# Frame n shows an 80x80 square of luma 30 + 20 n in the middle of a
# horizontal gradient, so a test can tell which picture is on screen.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/tests/media/data"
mkdir -p "$out"
src="color=c=black:s=320x240:r=10:d=1,format=yuv420p,geq=lum='if(lt(abs(X-160),40)*lt(abs(Y-120),40),30+20*N,X*255/W)':cb=128:cr=128"
ffmpeg -v error -y -f lavfi -i "$src" -frames:v 10 -c:v libx264 -preset veryfast -threads 1 \
  -x264-params "keyint=10:bframes=0:slices=1:sliced-threads=0:rc-lookahead=0" -f h264 "$out/clip.h264"
ffmpeg -v error -y -f lavfi -i "$src" -frames:v 10 -c:v libx265 -preset veryfast \
  -x265-params "keyint=10:bframes=0:frame-threads=1:pools=none:info=0:log-level=error" -f hevc "$out/clip.h265"
ls -l "$out"/clip.h264 "$out"/clip.h265

#!/usr/bin/env bash
# Makes the RTP fixtures of tests/rtp: small source clips (ffmpeg) and what
# GStreamer's payloaders send for them, recorded to files.
#
# Recording format (*.rtp): the packets one after the other, each behind its
# length as a 16-bit big-endian number (the framing of RFC 4571, written by
# GStreamer's rtpstreampay):
#
#   +--------+--------+----------------------------+--------+-----
#   | length (16, BE) | RTP packet (length bytes)  | length | ...
#   +--------+--------+----------------------------+--------+-----
#
# Usage: tests/peer/rtp_record.sh [OUTDIR]   (default tests/rtp/fixtures)
#        tests/peer/rtp_record.sh --bench FILE   1080p H.264, 3 s, default mode
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)

ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
gst() { gst-launch-1.0 -q "$@"; }

h264_pay() {  # clip, payloader options..., output
  local clip=$1 out=${!#}
  local opts=("${@:2:$#-2}")
  gst filesrc location="$clip" ! h264parse ! video/x-h264,stream-format=byte-stream,alignment=au \
    ! rtph264pay "${opts[@]}" ! rtpstreampay ! filesink location="$out"
}

if [ "${1:-}" = "--bench" ]; then
  out=$2
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  ff -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 3 -c:v libx264 -preset veryfast -b:v 8M -g 30 \
    -pix_fmt yuv420p -f h264 "$tmp/bench.h264"
  h264_pay "$tmp/bench.h264" "$out"
  exit 0
fi

out=${1:-$top/tests/rtp/fixtures}
mkdir -p "$out"
cd "$out"

# Source clips: 2 s, 160x120 at 25 frames/s; audio 2 s.
ff -f lavfi -i testsrc2=size=160x120:rate=25 -t 2 -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p \
  -f h264 h264_160x120.h264
ff -f lavfi -i testsrc2=size=160x120:rate=25 -t 2 -c:v libx265 -preset veryfast -x265-params log-level=error:keyint=25 \
  -pix_fmt yuv420p -f hevc h265_160x120.h265
ff -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 2 -c:a aac -b:a 64k -f adts aac_48k.aac
ff -f lavfi -i sine=frequency=440:sample_rate=8000 -ac 1 -t 2 -c:a pcm_alaw -f alaw pcma_8k.alaw

# Payloaders: their default mode, and aggregation with a 500-byte MTU.
h264_pay h264_160x120.h264 h264_default.rtp
h264_pay h264_160x120.h264 aggregate-mode=zero-latency mtu=500 h264_zl500.rtp
gst filesrc location=h265_160x120.h265 ! h265parse ! video/x-h265,stream-format=byte-stream,alignment=au \
  ! rtph265pay ! rtpstreampay ! filesink location=h265_default.rtp
gst filesrc location=h265_160x120.h265 ! h265parse ! video/x-h265,stream-format=byte-stream,alignment=au \
  ! rtph265pay aggregate-mode=zero-latency mtu=500 ! rtpstreampay ! filesink location=h265_zl500.rtp
gst filesrc location=aac_48k.aac ! aacparse ! rtpmp4gpay ! rtpstreampay ! filesink location=aac_default.rtp
# A 200-byte MTU splits every AU over packets.
gst filesrc location=aac_48k.aac ! aacparse ! rtpmp4gpay mtu=200 ! rtpstreampay ! filesink location=aac_mtu200.rtp
gst filesrc location=pcma_8k.alaw ! audio/x-alaw,rate=8000,channels=1 ! rtppcmapay ! rtpstreampay \
  ! filesink location=pcma_default.rtp
ls -l "$out"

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
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Source clips in MPEG-TS, so every packet carries the time of its picture or
# frame: 2 s, 160x120 at 25 frames/s; audio 2 s. The elementary streams the
# tests compare with are taken from them as the demuxer and parser hand them on.
ff -f lavfi -i testsrc2=size=160x120:rate=25 -t 2 -c:v libx264 -preset veryfast -g 25 -bf 0 -pix_fmt yuv420p \
  -f mpegts "$tmp/h264.ts"
ff -f lavfi -i testsrc2=size=160x120:rate=25 -t 2 -c:v libx265 -preset veryfast \
  -x265-params log-level=error:keyint=25:bframes=0 -pix_fmt yuv420p -f mpegts "$tmp/h265.ts"
ff -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 2 -c:a aac -b:a 64k -f mpegts "$tmp/aac.ts"
ff -f lavfi -i sine=frequency=440:sample_rate=8000 -ac 1 -t 2 -c:a pcm_alaw -f alaw pcma_8k.alaw

es() {  # ts, parser, caps, output: the stream as the payloader gets it
  gst filesrc location="$1" ! tsdemux ! "$2" ! "$3" ! filesink location="$4"
}
es "$tmp/h264.ts" h264parse video/x-h264,stream-format=byte-stream,alignment=au h264_160x120.h264
es "$tmp/h265.ts" h265parse video/x-h265,stream-format=byte-stream,alignment=au h265_160x120.h265
es "$tmp/aac.ts" aacparse audio/mpeg aac_48k.aac

pay() {  # ts, parser, caps, payloader and options..., output
  local ts=$1 parse=$2 caps=$3 out=${!#}
  local opts=("${@:4:$#-4}")
  gst filesrc location="$ts" ! tsdemux ! "$parse" ! "$caps" ! "${opts[@]}" ! rtpstreampay ! filesink location="$out"
}
h264caps=video/x-h264,stream-format=byte-stream,alignment=au
h265caps=video/x-h265,stream-format=byte-stream,alignment=au
# Payloaders: their default mode, and aggregation with a 500-byte MTU.
pay "$tmp/h264.ts" h264parse $h264caps rtph264pay h264_default.rtp
pay "$tmp/h264.ts" h264parse $h264caps rtph264pay aggregate-mode=zero-latency mtu=500 h264_zl500.rtp
pay "$tmp/h265.ts" h265parse $h265caps rtph265pay h265_default.rtp
pay "$tmp/h265.ts" h265parse $h265caps rtph265pay aggregate-mode=zero-latency mtu=500 h265_zl500.rtp
pay "$tmp/aac.ts" aacparse audio/mpeg rtpmp4gpay aac_default.rtp
# A 200-byte MTU splits every AU over packets.
pay "$tmp/aac.ts" aacparse audio/mpeg rtpmp4gpay mtu=200 aac_mtu200.rtp
# The raw A-law bytes get their times from the parser.
gst filesrc location=pcma_8k.alaw ! rawaudioparse use-sink-caps=false format=alaw sample-rate=8000 num-channels=1 \
  ! rtppcmapay ! rtpstreampay ! filesink location=pcma_default.rtp
ls -l "$out"

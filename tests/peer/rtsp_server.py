#!/usr/bin/python3
"""RTSP server peer for the stream library's tests: GStreamer's RTSP server
serving a live test picture and tone.

  rtsp_server.py [--address 127.0.0.1] [--port 8554] [--path /live/test]
                 [--video h264|h265] [--audio aac|pcma|pcmu|none]
                 [--clip FILE.ts] [--g711 FILE] [--multicast] [--tcp]
                 [--auth none|basic|digest] [--user U] [--password P]
                 [--mcast-range 224.3.0.1-224.3.0.9] [--mcast-iface lo]
                 [--mtu N] [--seq-offset N] [--ts-offset N] [--no-aggregate]
                 [--clock]

Listens on --address (127.0.0.1 unless given; --port 0 takes any free port,
554 is allowed in a network namespace of the test's own). Without --clip it
serves a live test picture and tone; with --clip it plays the MPEG-TS clip
(its video and, for --audio aac, its AAC track) once per client (once for
all with --shared), and --g711
FILE gives raw 8 kHz mono A-law (--audio pcma) or u-law (--audio pcmu) bytes
as the audio. --seq-offset and --ts-offset set the payloaders' first
sequence number and RTP timestamp (to make them wrap); --no-aggregate
refuses the aggregate PLAY with 459, so each media is played on its own;
--clock makes the live picture a 640x360 colour-bar pattern with the running
wall clock (clockoverlay) in its middle. Prints "READY <port>" on standard output once the
mount is served, then runs until it gets SIGTERM or SIGINT. --multicast
offers only UDP multicast (send it inside a network namespace of your own, or
on loopback); --tcp offers only RTP interleaved in the RTSP connection.
"""
import argparse
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

VIDEO = {
    "h264": "videotestsrc is-live=true pattern=ball ! video/x-raw,width=320,height=240,framerate=25/1 "
            "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 "
            "! video/x-h264,profile=baseline ! rtph264pay name=pay0 pt=96 config-interval=1",
    "h265": "videotestsrc is-live=true pattern=ball ! video/x-raw,width=320,height=240,framerate=25/1 "
            "! x265enc tune=zerolatency speed-preset=ultrafast key-int-max=25 "
            "! rtph265pay name=pay0 pt=98 config-interval=1",
}
AUDIO = {
    "aac": "audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=48000,channels=2 ! audioconvert "
           "! avenc_aac ! rtpmp4gpay name=pay1 pt=97",
    "pcma": "audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=8000,channels=1 ! audioconvert "
            "! alawenc ! rtppcmapay name=pay1 pt=8",
    "pcmu": "audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=8000,channels=1 ! audioconvert "
            "! mulawenc ! rtppcmupay name=pay1 pt=0",
}


CLOCK = ("pattern=smpte ! video/x-raw,width=640,height=360,framerate=25/1 ! clockoverlay time-format=%H:%M:%S "
         "font-desc=\"Sans Bold 48\" halignment=center valignment=center shaded-background=true")
PARSE = {"h264": "h264parse", "h265": "h265parse"}
PAY = {"h264": "rtph264pay name=pay0 pt=96 config-interval=1", "h265": "rtph265pay name=pay0 pt=98 config-interval=1"}
G711 = {"pcma": ("alaw", "rtppcmapay name=pay1 pt=8"), "pcmu": ("mulaw", "rtppcmupay name=pay1 pt=0")}


def clip_launch(a):
    """The pipeline that plays the clip once per client."""
    opts = pay_options(a)
    launch = "filesrc location=%s ! tsdemux name=d d. ! queue ! %s ! %s%s" % (
        a.clip, PARSE[a.video], PAY[a.video], opts)
    if a.audio == "aac":
        launch += " d. ! queue ! aacparse ! rtpmp4gpay name=pay1 pt=97" + opts
    elif a.audio in G711 and a.g711:
        fmt, pay = G711[a.audio]
        launch += (" filesrc location=%s ! rawaudioparse use-sink-caps=false format=%s sample-rate=8000 "
                   "num-channels=1 ! %s%s" % (a.g711, fmt, pay, opts))
    return launch


def pay_options(a):
    opts = ""
    if a.mtu:
        opts += " mtu=%d" % a.mtu
    if a.seq_offset is not None:
        opts += " seqnum-offset=%d" % a.seq_offset
    if a.ts_offset is not None:
        opts += " timestamp-offset=%d" % a.ts_offset
    return opts


class NoAggregateClient(GstRtspServer.RTSPClient):
    """A client connection that refuses the aggregate PLAY with 459."""

    def do_pre_play_request(self, ctx):
        if ctx.uri is not None and "stream=" not in ctx.uri.abspath:
            return GstRtsp.RTSPStatusCode.AGGREGATE_OPERATION_NOT_ALLOWED
        return GstRtsp.RTSPStatusCode.OK


class NoAggregateServer(GstRtspServer.RTSPServer):
    def do_create_client(self):
        c = NoAggregateClient()
        c.set_session_pool(self.get_session_pool())
        c.set_mount_points(self.get_mount_points())
        c.set_auth(self.get_auth())
        c.set_thread_pool(self.get_thread_pool())
        return c


def say(text):
    """One line on standard output; a reader that has gone is no error."""
    try:
        print(text, flush=True)
    except OSError:
        pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--address", default="127.0.0.1")
    ap.add_argument("--clip")
    ap.add_argument("--g711")
    ap.add_argument("--mtu", type=int, default=0)
    ap.add_argument("--seq-offset", type=int)
    ap.add_argument("--ts-offset", type=int)
    ap.add_argument("--no-aggregate", action="store_true")
    ap.add_argument("--shared", action="store_true")
    ap.add_argument("--clock", action="store_true")
    ap.add_argument("--mcast-iface", default="lo")
    ap.add_argument("--port", type=int, default=8554)
    ap.add_argument("--path", default="/live/test")
    ap.add_argument("--video", choices=sorted(VIDEO), default="h264")
    ap.add_argument("--audio", choices=sorted(AUDIO) + ["none"], default="aac")
    ap.add_argument("--multicast", action="store_true")
    ap.add_argument("--tcp", action="store_true")
    ap.add_argument("--auth", choices=["none", "basic", "digest"], default="none")
    ap.add_argument("--user", default="user")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--mcast-range", default="224.3.0.1-224.3.0.9")
    a = ap.parse_args()
    if a.port not in (0, 554) and not 1024 <= a.port <= 65535:
        sys.exit("rtsp_server: the port must be 0 (any free one), 554 or a non-privileged one")

    Gst.init(None)
    server = NoAggregateServer() if a.no_aggregate else GstRtspServer.RTSPServer()
    server.set_address(a.address)
    server.set_service(str(a.port))

    factory = GstRtspServer.RTSPMediaFactory()
    if a.clip:
        factory.set_launch("( " + clip_launch(a) + " )")
        factory.set_shared(a.shared)
    else:
        launch = VIDEO[a.video] + pay_options(a)
        if a.clock:
            # Low-latency tuning as transmitters use it: each picture in one slice per encoder thread.
            launch = launch.replace("pattern=ball ! video/x-raw,width=320,height=240,framerate=25/1", CLOCK)
        if a.audio != "none":
            launch += " " + AUDIO[a.audio] + pay_options(a)
        factory.set_launch("( " + launch + " )")
        factory.set_shared(True)

    if a.multicast:
        lo, hi = a.mcast_range.split("-")
        pool = GstRtspServer.RTSPAddressPool()
        pool.add_range(lo, hi, 5000, 5010, 1)
        factory.set_address_pool(pool)
        factory.set_protocols(GstRtsp.RTSPLowerTrans.UDP_MCAST)
        factory.set_multicast_iface(a.mcast_iface)
    elif a.tcp:
        factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP)

    if a.auth != "none":
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "user")
        if a.auth == "basic":
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(a.user, a.password), token)
        else:
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
            auth.add_digest(a.user, a.password, token)
        server.set_auth(auth)
        perms = GstRtspServer.RTSPPermissions()
        perms.add_permission_for_role("user", GstRtspServer.RTSP_PERM_MEDIA_FACTORY_ACCESS, True)
        perms.add_permission_for_role("user", GstRtspServer.RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, True)
        factory.set_permissions(perms)

    # Each TEARDOWN is logged, so a test can see that the client sent it.
    server.connect("client-connected", lambda srv, client: client.connect(
        "teardown-request", lambda c, ctx: say("TEARDOWN")))
    server.get_mount_points().add_factory(a.path, factory)
    if server.attach(None) == 0:
        sys.exit("rtsp_server: cannot listen on 127.0.0.1:%d" % a.port)

    loop = GLib.MainLoop()
    for s in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, s, loop.quit)
    print("READY %d" % server.get_bound_port(), flush=True)
    loop.run()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""RTSP server peer for the stream library's tests: GStreamer's RTSP server
serving a live test picture and tone.

  rtsp_server.py [--port 8554] [--path /live/test] [--video h264|h265]
                 [--audio aac|pcma|pcmu|none] [--multicast] [--tcp]
                 [--auth none|basic|digest] [--user U] [--password P]
                 [--mcast-range 224.3.0.1-224.3.0.9]

Listens on 127.0.0.1 only (--port 0 takes any free port). Prints "READY <port>" on standard output once the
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


def main():
    ap = argparse.ArgumentParser()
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
    if a.port != 0 and not 1024 <= a.port <= 65535:
        sys.exit("rtsp_server: the port must be 0 (any free one) or a non-privileged one")

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(a.port))

    launch = VIDEO[a.video]
    if a.audio != "none":
        launch += " " + AUDIO[a.audio]
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch("( " + launch + " )")
    factory.set_shared(True)

    if a.multicast:
        lo, hi = a.mcast_range.split("-")
        pool = GstRtspServer.RTSPAddressPool()
        pool.add_range(lo, hi, 5000, 5010, 1)
        factory.set_address_pool(pool)
        factory.set_protocols(GstRtsp.RTSPLowerTrans.UDP_MCAST)
        factory.set_multicast_iface("lo")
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

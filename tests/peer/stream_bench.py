#!/usr/bin/python3
"""The stream bench: one multicast stream from GStreamer's RTSP server (a
shared media, so every client gets the same packets) received at the same
time by rtsp_dump --no-write, by ffmpeg (-rtsp_transport udp_multicast, copy
to null) and by GStreamer's rtspsrc (latency 0, to fakesink), at about 40
and 100 Mbit/s; x264's low-latency tuning cuts every picture into slices. Server and clients run in network namespaces of their own
(stream-<pid>-tx and -rx, joined by a veth pair).

  stream_bench.py --dump BIN [--seconds 8] [--rates 40,100]

Prints each client's CPU milliseconds per Mbit and the packets it lost
(rtspsrc reports none), the ratios rtsp_dump/ffmpeg and rtsp_dump/rtspsrc,
and as its last line stream_vs_ffmpeg=R (at the highest rate).
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stream_peer as sp  # noqa: E402


def make_clip(work, mbit, seconds):
    clip = os.path.join(work, "bench%d.ts" % mbit)
    rate = "%dM" % mbit
    # Noise keeps every picture near the target size; low-latency tuning cuts each into slices (one per
    # encoder thread), as a transmitter's encoder does.
    sp.run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
           "testsrc2=size=1280x720:rate=30,noise=alls=60:allf=t", "-t", str(seconds + 4), "-c:v", "libx264",
           "-preset", "ultrafast", "-tune", "zerolatency", "-b:v", rate, "-minrate", rate, "-maxrate", rate, "-bufsize", "%dM" % (mbit // 4),
           "-g", "30", "-bf", "0", "-f", "mpegts", "-muxrate", "%dM" % (mbit + mbit // 10), clip)
    return clip


def start(work, name, cmd):
    """A client in the receiving namespace (ip netns exec becomes the client)."""
    out = open(os.path.join(work, name + ".out"), "w")
    err = open(os.path.join(work, name + ".err"), "w")
    return subprocess.Popen(["ip", "netns", "exec", sp.RX] + cmd, stdout=out, stderr=err,
                            stdin=subprocess.DEVNULL)


def finish(work, name, proc, stop_at):
    """SIGINT at stop_at unless it ended; its CPU ms, standard output and error."""
    ru = None
    while time.time() < stop_at:
        pid, _, ru = os.wait4(proc.pid, os.WNOHANG)
        if pid == proc.pid:
            break
        ru = None
        time.sleep(0.05)
    if ru is None:
        proc.send_signal(signal.SIGINT)
        end = time.time() + 10
        while ru is None:
            pid, _, r = os.wait4(proc.pid, os.WNOHANG)
            if pid == proc.pid:
                ru = r
            elif time.time() > end:
                proc.kill()
                _, _, ru = os.wait4(proc.pid, 0)
            else:
                time.sleep(0.05)
    proc.returncode = 0
    cpu = (ru.ru_utime + ru.ru_stime) * 1000.0
    return cpu, open(os.path.join(work, name + ".out")).read(), open(os.path.join(work, name + ".err")).read()


def run_rate(a, work, mbit):
    clip = make_clip(work, mbit, a.seconds)
    server = sp.Server(work, ["--video", "h264", "--audio", "none", "--clip", clip, "--shared", "--multicast",
                              "--mcast-range", "239.%d.1.1-239.%d.1.9" % (sp.NET, sp.NET)])
    url = "rtsp://%s/live/test" % sp.TX_IP
    try:
        clients = {
            "rtsp_dump": [a.dump, "--transport", "multicast", "--no-write", "--seconds", str(a.seconds), url],
            "ffmpeg": ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "info", "-rtsp_transport", "udp_multicast",
                       "-i", url, "-c", "copy", "-f", "null", "-"],
            "rtspsrc": ["gst-launch-1.0", "-q", "-e", "rtspsrc", "location=" + url, "protocols=udp-mcast",
                        "latency=0", "!", "fakesink"],
        }
        procs = {name: start(work, name, cmd) for name, cmd in clients.items()}
        stop_at = time.time() + a.seconds + 0.5
        results = {}
        for name, proc in procs.items():
            cpu, out, err = finish(work, name, proc, stop_at)
            results[name] = {"cpu": cpu, "out": out, "err": err}
        s = re.search(r"summary: .*bytes=(\d+) seq_gaps=(\d+) cpu_ms=(\d+) seconds=([0-9.]+)", results["rtsp_dump"]["out"])
        if not s:
            raise RuntimeError("rtsp_dump gave no summary: " + results["rtsp_dump"]["out"][-500:] +
                               results["rtsp_dump"]["err"][-500:])
        received_mbit = int(s.group(1)) * 8 / 1e6
        secs = float(s.group(4))
        results["rtsp_dump"]["lost"] = int(s.group(2))
        missed = re.findall(r"missed (\d+) packets", results["ffmpeg"]["err"])
        results["ffmpeg"]["lost"] = sum(int(x) for x in missed)
        results["rtspsrc"]["lost"] = None
        print("rate %d Mbit/s: %.1f Mbit in %.1f s (%.1f Mbit/s received by rtsp_dump)" % (
            mbit, received_mbit, secs, received_mbit / secs if secs else 0))
        per = {}
        for name in ("rtsp_dump", "ffmpeg", "rtspsrc"):
            r = results[name]
            per[name] = r["cpu"] / received_mbit if received_mbit else float("nan")
            lost = "n/a" if r["lost"] is None else str(r["lost"])
            print("  %-9s cpu_ms=%.0f cpu_ms_per_mbit=%.3f lost=%s" % (name, r["cpu"], per[name], lost))
        print("  rtsp_dump/ffmpeg=%.2f rtsp_dump/rtspsrc=%.2f" % (per["rtsp_dump"] / per["ffmpeg"],
                                                                 per["rtsp_dump"] / per["rtspsrc"]))
        return per["rtsp_dump"] / per["ffmpeg"]
    finally:
        server.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", required=True)
    ap.add_argument("--seconds", type=int, default=8)
    ap.add_argument("--rates", default="40,100")
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="stream-bench-")
    ratio = None
    try:
        sp.netns_up()
        for mbit in [int(x) for x in a.rates.split(",")]:
            ratio = run_rate(a, work, mbit)
    finally:
        sp.netns_down()
        shutil.rmtree(work, ignore_errors=True)
    print("stream_vs_ffmpeg=%.2f" % ratio)
    return 0


if __name__ == "__main__":
    sys.exit(main())

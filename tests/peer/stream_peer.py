#!/usr/bin/python3
"""One end-to-end case of the stream client against GStreamer's RTSP server.

  stream_peer.py --dump BIN --case NAME [--keep]

NAME is <transport>-<video>-<audio>[-<extra>]: transport udp, tcp or
multicast; video h264 or h265; audio aac, pcma or pcmu; extra basic, digest,
badpass, wrap or teardown. The server runs in a network namespace of its own
(stream-<pid>-tx) and rtsp_dump in a second one (stream-<pid>-rx), joined by
a veth pair. Both are ended by their pid and the namespaces deleted.

Checks: the video frames rtsp_dump wrote decode to the same pictures as the
clip's (ffmpeg framemd5, same count); the AAC units equal the clip's as the
server's parser hands them on, each
behind a valid ADTS header; the G.711 bytes equal the source's. badpass: the
start fails after the bounded retries. teardown: the server saw the TEARDOWN
within a second of the stop. Exit 0 when every check holds.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PID = os.getpid()
TX, RX = "stream-%d-tx" % PID, "stream-%d-rx" % PID
VTX, VRX = "stx%d" % (PID % 100000), "srx%d" % (PID % 100000)
NET = 10 + PID % 200
TX_IP, RX_IP = "10.%d.%d.1" % (NET, PID % 250), "10.%d.%d.2" % (NET, PID % 250)
ADTS_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350]


def run(*args, **kw):
    return subprocess.run(list(args), check=True, **kw)


def netns_up():
    run("ip", "netns", "add", TX)
    run("ip", "netns", "add", RX)
    run("ip", "-n", TX, "link", "add", VTX, "type", "veth", "peer", "name", VRX, "netns", RX)
    for ns, dev, ip in ((TX, VTX, TX_IP), (RX, VRX, RX_IP)):
        run("ip", "-n", ns, "link", "set", "lo", "up")
        run("ip", "-n", ns, "addr", "add", ip + "/24", "dev", dev)
        run("ip", "-n", ns, "link", "set", dev, "up")
        run("ip", "-n", ns, "route", "add", "224.0.0.0/4", "dev", dev)


def netns_down():
    for ns in (TX, RX):
        subprocess.run(["ip", "netns", "delete", ns], stderr=subprocess.DEVNULL)


def make_clips(work, video):
    clip = os.path.join(work, "clip.ts")
    venc = ["-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-bf", "0"] if video == "h264" else \
        ["-c:v", "libx265", "-preset", "veryfast", "-x265-params", "keyint=25:bframes=0:log-level=error"]
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
        "sine=frequency=440:sample_rate=48000", "-t", "3", *venc, "-c:a", "aac", "-ac", "2", "-ar", "48000",
        "-f", "mpegts", clip)
    for fmt in ("alaw", "mulaw"):
        run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", "3",
            "-ac", "1", "-f", fmt, os.path.join(work, "src." + fmt))
    # The AAC units as the server's parser hands them on (it drops the
    # encoder's first unit while it finds the frame sync).
    run("gst-launch-1.0", "-q", "filesrc", "location=" + clip, "!", "tsdemux", "!", "aacparse", "!", "filesink",
        "location=" + os.path.join(work, "src.aac"))
    return clip


def frame_md5s(path):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"],
                         check=True, capture_output=True, text=True).stdout
    return [line.rsplit(",", 1)[1].strip() for line in out.splitlines() if line and not line.startswith("#")]


def adts_units(data, rate=None, channels=None):
    """The AU payloads of an ADTS stream; raises on a broken header."""
    units, i = [], 0
    while i < len(data):
        h = data[i:i + 7]
        if len(h) < 7 or h[0] != 0xFF or (h[1] & 0xF6) != 0xF0:
            raise ValueError("no ADTS syncword at %d" % i)
        length = (h[3] & 3) << 11 | h[4] << 3 | h[5] >> 5
        index, chan = (h[2] >> 2) & 0xF, (h[2] & 1) << 2 | h[3] >> 6
        if length < 7 or i + length > len(data):
            raise ValueError("ADTS length %d at %d" % (length, i))
        if rate is not None and ADTS_RATES[index] != rate:
            raise ValueError("ADTS sampling index %d, stream %d Hz" % (index, rate))
        if channels is not None and chan != channels:
            raise ValueError("ADTS channels %d, stream %d" % (chan, channels))
        hdr = 7 if h[1] & 1 else 9
        units.append(data[i + hdr:i + length])
        i += length
    return units


class Server:
    def __init__(self, work, args):
        self.log = os.path.join(work, "server.log")
        with open(self.log, "w") as f:
            self.proc = subprocess.Popen(["ip", "netns", "exec", TX, "/usr/bin/python3",
                                          os.path.join(HERE, "rtsp_server.py"), "--address", TX_IP, "--port", "554",
                                          "--path", "/live/test", "--mcast-iface", VTX] + args,
                                         stdout=f, stderr=subprocess.STDOUT)
        end = time.time() + 20
        while time.time() < end and self.proc.poll() is None:
            if "READY" in open(self.log).read():
                return
            time.sleep(0.1)
        raise RuntimeError("server did not start: " + open(self.log).read())

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", required=True)
    ap.add_argument("--case", required=True)
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_args()
    parts = a.case.split("-")
    transport, video, audio = parts[0], parts[1], parts[2]
    extra = parts[3] if len(parts) > 3 else ""
    work = tempfile.mkdtemp(prefix="stream-peer-")
    server = None
    failures = []
    try:
        clip = make_clips(work, video)
        srv = ["--video", video, "--audio", audio, "--clip", clip]
        if audio in ("pcma", "pcmu"):
            srv += ["--g711", os.path.join(work, "src." + ("alaw" if audio == "pcma" else "mulaw"))]
        if transport == "multicast":
            srv += ["--multicast", "--mcast-range", "239.%d.0.1-239.%d.0.9" % (NET, NET)]
        elif transport == "tcp":
            srv += ["--tcp"]
        if extra in ("basic", "digest", "badpass"):
            srv += ["--auth", "digest" if extra == "digest" else "basic", "--user", "rx", "--password", "pw"]
        if extra == "wrap":
            srv += ["--seq-offset", "65400", "--ts-offset", "4294900000"]
        netns_up()
        server = Server(work, srv)
        out = os.path.join(work, "out")
        os.mkdir(out)
        cmd = ["ip", "netns", "exec", RX, a.dump, "--transport", transport, "--seconds", "7", "--out", out]
        if extra in ("basic", "digest"):
            cmd += ["--user", "rx", "--password", "pw"]
        if extra == "badpass":
            cmd += ["--user", "rx", "--password", "wrong"]
        if extra == "teardown":
            cmd[cmd.index("--seconds") + 1] = "1.5"
        cmd.append("rtsp://%s/live/test" % TX_IP)
        t0 = time.time()
        dump = subprocess.run(cmd, capture_output=True, text=True, timeout=40)
        took = time.time() - t0
        sys.stdout.write(dump.stdout[-2000:])
        if extra == "badpass":
            if dump.returncode == 0:
                failures.append("a wrong password started the stream")
            if took > 10:
                failures.append("the refused start took %.1f s" % took)
            return report(failures)
        if dump.returncode != 0:
            failures.append("rtsp_dump exit %d: %s" % (dump.returncode, dump.stderr[-500:]))
            return report(failures)
        if extra == "teardown":
            end = time.time() + 1.0
            while time.time() < end and "TEARDOWN" not in open(server.log).read():
                time.sleep(0.05)
            if "TEARDOWN" not in open(server.log).read():
                failures.append("the server saw no TEARDOWN within a second")
            return report(failures)
        vfile = os.path.join(out, "video." + video)
        want, got = frame_md5s(clip), frame_md5s(vfile) if os.path.exists(vfile) else []
        if want != got:
            failures.append("video: %d frames from the clip, %d written; first difference at %s" % (
                len(want), len(got), next((i for i, (x, y) in enumerate(zip(want, got)) if x != y), min(len(want), len(got)))))
        if audio == "aac":
            src = adts_units(open(os.path.join(work, "src.aac"), "rb").read())
            try:
                dumped = adts_units(open(os.path.join(out, "audio.aac"), "rb").read(), 48000, 2)
                if src != dumped:
                    failures.append("aac: %d units in the clip, %d written, equal prefix %d" % (
                        len(src), len(dumped), next((i for i, (x, y) in enumerate(zip(src, dumped)) if x != y),
                                                    min(len(src), len(dumped)))))
            except (ValueError, OSError) as e:
                failures.append("aac: %s" % e)
        else:
            src = open(os.path.join(work, "src." + ("alaw" if audio == "pcma" else "mulaw")), "rb").read()
            dumped = open(os.path.join(out, "audio.g711"), "rb").read() if os.path.exists(
                os.path.join(out, "audio.g711")) else b""
            if src != dumped:
                failures.append("g711: %d source bytes, %d written" % (len(src), len(dumped)))
        return report(failures)
    finally:
        if server is not None:
            server.stop()
        netns_down()
        if a.keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def report(failures):
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The receiver and its transmitter in two network namespaces, for the demo,
the end-to-end peer tests, the soak and the startup bench.

  rx_world.py demo [--keep] --bin RECEIVER   (scripts/demo)
  rx_world.py e2e --bin RECEIVER --case udp|tcp|multicast
  rx_world.py pictures --bin RECEIVER --case TRANSPORT-CODEC-SLICES   (udp-h264-4, multicast-h265-4, ...)
  rx_world.py soak --bin RECEIVER --minutes N
  rx_world.py startup --bin RECEIVER [--runs 20] [--verbose]

The transmitter's namespace (<prefix>-<pid>-tx) runs Debian's udhcpd, the
discovery peer tests/peer/tx_peer.py and GStreamer's RTSP server
(tests/peer/rtsp_server.py) on port 554 at the URL the receiver builds from
the discovery reply; the receiver's namespace (<prefix>-<pid>-rx) has eth0,
the other end of a veth pair, and runs the receiver under a fresh RX_ROOT
made by scripts/mkroot, with DHCP on. Every process is ended by its pid and
both namespaces are deleted at the end, also on errors and Ctrl-C.
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
PY = "/usr/bin/python3"
STATE_NAMES = {1: "IDLE", 2: "DISCOVER", 3: "GETATTR", 4: "CONNECT", 5: "PLAY"}
TRANSPORTS = {"udp": 1, "tcp": 2, "multicast": 3}
STATE_RE = re.compile(r"enState (\d+) -> (\d+)")
# The repeater's state changes ("Port4: PlugTxStable") and the output's events, as the chip poll thread logs them.
REPEATER_RE = re.compile(r"(Port\d+: (?:PlugRx|PlugTx|Rx|Cec)\w*\s*$|output 4 (?:conn|dis conn|connect)\b|"
                         r"u8HdcpVersion\[\d+\]|Detect TxA disconnect|none hdcp stop|hdcp stop)")


class Failure(Exception):
    pass


def wait_for(what, cond, timeout, step=0.05):
    """Polls cond until it gives a true value (returned) or raises Failure."""
    end = time.monotonic() + timeout
    while True:
        v = cond()
        if v:
            return v
        if time.monotonic() > end:
            raise Failure("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(step)


def stop_pid(proc, grace=3.0):
    """Ends one process we started, by its pid: TERM, then KILL."""
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class World:
    def __init__(self, prefix, receiver, transport="multicast", clip=None, clock=True, report=False, quiet=False,
                 video="h264", audio="aac"):
        pid = os.getpid()
        self.tx, self.rx = "%s-%d-tx" % (prefix, pid), "%s-%d-rx" % (prefix, pid)
        self.vtx = "%stx%d" % (prefix[:4], pid % 100000)
        net = 20 + pid % 200
        self.net = "10.%d.%d" % (net, (pid // 200) % 250)
        self.tx_ip = self.net + ".1"
        self.receiver = receiver
        self.transport = transport
        self.clip = clip
        self.clock = clock
        self.video = video
        self.audio = audio
        self.report = report
        self.quiet = quiet
        self.work = tempfile.mkdtemp(prefix="rx_%s_" % prefix)
        self.root = os.path.join(self.work, "root")
        self.log_path = os.path.join(self.root, "receiver.log")
        self.procs = {}
        self.ns_made = []
        self.log_seen = 0
        self.states = []

    # -- set-up and tear-down ------------------------------------------------
    def run(self, *args):
        subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL)

    def netns_up(self):
        for ns in (self.tx, self.rx):
            self.run("ip", "netns", "add", ns)
            self.ns_made.append(ns)
            self.run("ip", "-n", ns, "link", "set", "lo", "up")
        self.run("ip", "-n", self.tx, "link", "add", self.vtx, "type", "veth", "peer", "name", "eth0", "netns", self.rx)
        self.run("ip", "-n", self.tx, "addr", "add", self.tx_ip + "/24", "dev", self.vtx)
        self.run("ip", "-n", self.tx, "link", "set", self.vtx, "up")
        self.run("ip", "-n", self.tx, "route", "add", "224.0.0.0/4", "dev", self.vtx)
        self.run("ip", "-n", self.rx, "link", "set", "eth0", "up")

    def start(self, name, ns, argv, ready=None, out=None, cwd=None, env=None):
        """Starts argv in namespace ns; waits for the line `ready` on its output."""
        out_path = out or os.path.join(self.work, name + ".out")
        f = open(out_path, "ab")
        proc = subprocess.Popen(["ip", "netns", "exec", ns] + argv, stdout=f, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, cwd=cwd, env=env)
        f.close()
        self.procs[name] = proc
        if ready:
            def seen():
                if proc.poll() is not None:
                    raise Failure("%s ended early (status %s):\n%s" % (name, proc.returncode, tail(out_path)))
                with open(out_path, "rb") as g:
                    return ready.encode() in g.read()
            wait_for(name + " to be ready", seen, 30)
        return proc

    def stop(self, name):
        stop_pid(self.procs.pop(name, None))

    def close(self):
        for name in list(self.procs)[::-1]:
            self.stop(name)
        for ns in self.ns_made:
            # Whatever still runs there (the receiver's udhcpc) was started by
            # our receiver: end it by its pid.
            pids = subprocess.run(["ip", "netns", "pids", ns], capture_output=True, text=True).stdout.split()
            for p in pids:
                try:
                    os.kill(int(p), signal.SIGKILL)
                except (ProcessLookupError, ValueError):
                    pass
            subprocess.run(["ip", "netns", "delete", ns], stderr=subprocess.DEVNULL)
        self.ns_made = []

    def start_transmitter(self):
        conf = os.path.join(self.work, "udhcpd.conf")
        with open(conf, "w") as f:
            f.write("start %s.100\nend %s.120\ninterface %s\nmax_leases 20\n"
                    "lease_file %s\npidfile %s\nopt subnet 255.255.255.0\nopt router %s\n"
                    % (self.net, self.net, self.vtx, os.path.join(self.work, "udhcpd.leases"),
                       os.path.join(self.work, "udhcpd.pid"), self.tx_ip))
        open(os.path.join(self.work, "udhcpd.leases"), "w").close()
        self.start("udhcpd", self.tx, ["udhcpd", "-f", conf])
        self.start("tx_peer", self.tx, [PY, os.path.join(HERE, "tx_peer.py"), "--iface", self.vtx, "--http-port", "0",
                                        "--field", "VSyn=16", "--field", "Stream=main"], ready="READY")
        self.start_stream()

    def start_stream(self):
        argv = [PY, os.path.join(HERE, "rtsp_server.py"), "--address", self.tx_ip, "--port", "554",
                "--path", "/live/main", "--video", self.video, "--audio", self.audio]
        if self.clip:
            argv += ["--clip", self.clip]
        elif self.clock:
            argv += ["--clock"]
        if self.transport == "multicast":
            argv += ["--multicast", "--mcast-iface", self.vtx]
        elif self.transport == "tcp":
            argv += ["--tcp"]
        self.start("rtsp_server", self.tx, argv, ready="READY")

    def stop_stream(self):
        self.stop("rtsp_server")

    def start_receiver(self):
        subprocess.run([os.path.join(TOP, "scripts", "mkroot"), self.root], check=True)
        for d in ("sim", "run"):
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        if self.report:
            open(os.path.join(self.root, "sim", "kit-report"), "w").close()
        with open(os.path.join(self.root, "etc", "app.ini"), "w") as f:
            f.write("[devattr]\ndevicename = KLM-T3900RX\n[netattr]\ndhcp = 1\nip = 192.168.10.11\n"
                    "mask = 255.255.255.0\ngateway = 192.168.10.1\nport = 80\n"
                    "[videoattr]\ntranstype = %d\nmagic = 654645590\n" % TRANSPORTS[self.transport])
        env = dict(os.environ, RX_ROOT=self.root)
        # The still picture is looked up in the working directory.
        self.start("receiver", self.rx, [self.receiver], out=self.log_path, cwd=self.root, env=env)

    # -- watching the receiver -----------------------------------------------
    def log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def poll_states(self):
        """Reads new state changes from the log (printed unless quiet)."""
        text = self.log()
        for line in text[self.log_seen:].splitlines(keepends=True):
            if not line.endswith("\n"):
                break
            self.log_seen += len(line)
            r = REPEATER_RE.search(line)
            if r and not self.quiet:
                print("repeater: %s" % r.group(1).strip(), flush=True)
            m = STATE_RE.search(line)
            if m and "skipped" not in line:
                a, b = int(m.group(1)), int(m.group(2))
                self.states.append((time.monotonic(), b))
                if not self.quiet:
                    print("receiver: %s -> %s" % (STATE_NAMES.get(a, a), STATE_NAMES.get(b, b)), flush=True)
        proc = self.procs.get("receiver")
        if proc is not None and proc.poll() is not None:
            raise Failure("the receiver ended (status %s):\n%s" % (proc.returncode, tail(self.log_path)))
        return self.states

    def state(self):
        s = self.poll_states()
        return s[-1][1] if s else 1

    def wait_state(self, want, timeout, after=0.0):
        """Waits until the loop entered state `want` at or after time `after`."""
        return wait_for("state %s" % STATE_NAMES[want],
                        lambda: next((t for t, s in self.poll_states() if s == want and t >= after), None), timeout)

    def report_lines(self):
        try:
            with open(os.path.join(self.root, "run", "kit-report.txt")) as f:
                return [line.rstrip("\n") for line in f if line.endswith("\n")]
        except FileNotFoundError:
            return []

    def pictures(self):
        return sum(1 for line in self.report_lines() if " pic " in line)

    def snapshot(self, dest):
        """Asks the kit for the HDMI output picture and copies it to run/<dest>."""
        png = os.path.join(self.root, "run", "hdmi.png")
        req = os.path.join(self.root, "sim", "hdmi-snap")
        before = os.stat(png).st_mtime_ns if os.path.exists(png) else 0
        open(req, "w").close()
        wait_for("the HDMI snapshot", lambda: not os.path.exists(req) and os.path.exists(png)
                 and os.stat(png).st_mtime_ns != before, 5)
        out = os.path.join(self.root, "run", dest)
        if out != png:
            shutil.copyfile(png, out)
        return out

    def wait_playing(self, timeout, after=0.0, pictures=25):
        """Waits for PLAY (entered at or after `after`) and then for that many decoded pictures more."""
        self.wait_state(5, timeout, after=after)
        n = self.pictures()
        wait_for("%d decoded pictures" % pictures,
                 lambda: self.poll_states() is not None and self.pictures() >= n + pictures, 20)

    def wait_no_signal(self, mark, timeout):
        """Waits until, after report line `mark`, a still was shown and then the overlay."""
        def done():
            self.poll_states()
            lines = self.report_lines()[mark:]
            still = next((i for i, line in enumerate(lines) if line.startswith("disp still")), None)
            return still is not None and any(line.startswith("fb shown=1") for line in lines[still:])
        wait_for("the no-signal screen", done, timeout)

    def expected_box(self):
        """The three lines the address box must hold, from the namespace's eth0."""
        out = subprocess.run(["ip", "-n", self.rx, "-4", "-o", "addr", "show", "dev", "eth0"],
                             capture_output=True, text=True).stdout
        m = re.search(r"inet (\d+\.\d+\.\d+\.\d+)/(\d+)", out)
        ip, bits = (m.group(1), int(m.group(2))) if m else ("", 0)
        mask = ".".join(str((0xFFFFFFFF << (32 - bits) >> (24 - 8 * i)) & 0xFF) for i in range(4)) if bits else ""
        link = subprocess.run(["ip", "-n", self.rx, "-o", "link", "show", "dev", "eth0"],
                              capture_output=True, text=True).stdout
        mac = re.search(r"link/ether ([0-9a-f:]{17})", link).group(1)
        return ["IP  : " + ip, "MASK: " + mask, "MAC : " + mac]

    def box_check(self):
        """Compares the overlay canvas with the address box drawn in the unit's font:
        the box at (w/3*2, h/5*4), 200 x 64, three lines of 8 x 16 glyphs in 0xFFDD,
        and no text pixel outside it. Returns the lines found; raises Failure."""
        size = next((line.split()[-1] for line in reversed(self.report_lines()) if line.startswith("fb shown=1")), None)
        if size is None:
            raise Failure("the overlay was never shown")
        cw, ch = (int(v) for v in size.split("x"))
        with open(os.path.join(self.root, "run", "fb0.canvas"), "rb") as f:
            raw = f.read()
        if len(raw) != cw * ch * 2:
            raise Failure("canvas of %d bytes for %dx%d" % (len(raw), cw, ch))
        with open(os.path.join(TOP, "assets", "ASC16.hzk"), "rb") as f:
            font = f.read()
        lines = self.expected_box()
        bx, by = cw // 3 * 2, ch // 5 * 4
        want = {}
        for i, text in enumerate(lines):
            for c, chr_ in enumerate(text):
                glyph = font[16 * ord(chr_):16 * ord(chr_) + 16]
                for r in range(16):
                    for b in range(8):
                        if glyph[r] & (0x80 >> b):
                            want[(bx + 8 + 8 * c + b, by + 8 + 16 * i + r)] = True
        bad = 0
        for y in range(ch):
            row = raw[2 * y * cw:2 * (y + 1) * cw]
            for x in range(cw):
                lit = row[2 * x] == 0xDD and row[2 * x + 1] == 0xFF
                if lit != want.get((x, y), False):
                    bad += 1
        if bad:
            raise Failure("the overlay differs from the address box %s in %d pixels" % (lines, bad))
        if not (bx + 200 <= cw and by + 64 <= ch):
            raise Failure("the box at (%d, %d) leaves the %dx%d picture" % (bx, by, cw, ch))
        return lines

    def unit_address(self):
        m = None
        for m in re.finditer(r"inet (\d+\.\d+\.\d+\.\d+)/(\d+)", subprocess.run(
                ["ip", "-n", self.rx, "-4", "addr", "show", "dev", "eth0"], capture_output=True, text=True).stdout):
            pass
        return m.group(1) if m else None

    def resources(self):
        pid = self.procs["receiver"].pid
        # ip netns exec execs the command, so the pid is the receiver's.
        with open("/proc/%d/status" % pid) as f:
            st = dict(line.split(":", 1) for line in f if ":" in line)
        return {"rss_kib": int(st["VmRSS"].split()[0]), "threads": int(st["Threads"]),
                "fds": len(os.listdir("/proc/%d/fd" % pid))}


def tail(path, n=40):
    try:
        with open(path, "rb") as f:
            return "\n".join(f.read().decode("utf-8", "replace").splitlines()[-n:])
    except FileNotFoundError:
        return "(no output)"


def with_world(tag, w, body, after=None):
    """Brings the namespaces, the transmitter and the receiver up, runs body()
    and returns its status; a Failure is printed with the end of the receiver's
    log (status 1). Everything is ended and the namespaces removed in any case,
    then after(status) runs."""
    status = 1
    try:
        w.netns_up()
        w.start_transmitter()
        w.start_receiver()
        status = body()
    except Failure as e:
        print("%s: %s\n--- receiver log (end) ---\n%s" % (tag, e, tail(w.log_path)), file=sys.stderr)
    finally:
        w.close()
        if after:
            after(status)
    return status


def remove_on_success(*folders):
    """An `after` for with_world: the folders go when the run passed (kept to look at otherwise)."""
    def after(status):
        if status == 0:
            for f in folders:
                shutil.rmtree(f, ignore_errors=True)
    return after


# -- the demo -------------------------------------------------------------------
def demo(a):
    w = World("demo", a.bin, report=True)
    interrupted = []
    signal.signal(signal.SIGINT, lambda *_: interrupted.append(1))

    def body():
        print("demo: transmitter at %s in %s: udhcpd, discovery peer, RTSP server rtsp://%s:554/live/main"
              % (w.tx_ip, w.tx, w.tx_ip), flush=True)
        print("demo: receiver in %s, RX_ROOT=%s, log %s" % (w.rx, w.root, w.log_path), flush=True)
        with open(os.path.join(w.root, "sim", "hdmi-sink")) as f:
            plugged = f.read().strip() != "0"
        print("demo: display model on the repeater's output: %s (%s/sim/hdmi-sink)"
              % ("plugged" if plugged else "unplugged", w.root), flush=True)
        w.wait_playing(60, pictures=75)
        print("demo: playing; the unit is %s" % w.unit_address(), flush=True)
        playing = w.snapshot("playing.png")

        print("demo: stopping the transmitter's stream", flush=True)
        mark = len(w.report_lines())
        w.stop_stream()
        t0 = time.monotonic()
        w.wait_state(1, 10, after=t0)
        w.wait_no_signal(mark, 10)
        took = time.monotonic() - t0
        w.snapshot("no-signal.png")
        print("demo: no-signal screen up %.1f s after the stream stopped; the box reads %s"
              % (took, " / ".join(w.box_check())), flush=True)

        print("demo: starting the stream again", flush=True)
        t1 = time.monotonic()
        w.start_stream()
        w.wait_playing(60, after=t1, pictures=75)
        w.snapshot("hdmi.png")
        os.unlink(playing)
        print("demo: playing again", flush=True)
        if a.keep:
            print("demo: --keep: everything stays up until Ctrl-C", flush=True)
            while not interrupted:
                w.poll_states()
                time.sleep(0.2)
        print("demo: the pictures are %s and %s" % (os.path.join(w.root, "run", "hdmi.png"),
                                                    os.path.join(w.root, "run", "no-signal.png")), flush=True)
        return 0

    return with_world("demo", w, body)


# -- the end-to-end check ------------------------------------------------------
def make_clip(work, video="h264", slices=1, seconds=6, audio=True):
    """A clip in MPEG-TS: H.264 (baseline) or H.265, every picture cut into
    `slices` slices, a key picture every 10 pictures, no B pictures, with AAC
    unless audio is False; and ffmpeg's MD5 of each of its decoded pictures."""
    clip = os.path.join(work, "clip.ts")
    if video == "h264":
        venc = ["-c:v", "libx264", "-profile:v", "baseline", "-preset", "veryfast", "-g", "10", "-sc_threshold", "0",
                "-bf", "0"]
        if slices > 1:
            # Low-latency tuning, with exactly that many slices (sliced threads would pick their own count).
            venc += ["-tune", "zerolatency", "-x264-params", "slices=%d:sliced-threads=0" % slices]
    else:
        venc = ["-c:v", "libx265", "-preset", "veryfast", "-tune", "zerolatency", "-x265-params",
                "keyint=10:min-keyint=10:scenecut=0:bframes=0:slices=%d:log-level=error" % slices]
    aenc = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"] if audio else []
    acodec = ["-c:a", "aac", "-ac", "2", "-ar", "48000"] if audio else []
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25"] + aenc +
                   ["-t", str(seconds), "-pix_fmt", "yuv420p"] + venc + acodec + ["-f", "mpegts", clip], check=True)
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", clip, "-map", "0:v", "-f", "framemd5", "-"],
                         check=True, capture_output=True, text=True).stdout
    return clip, [line.rsplit(",", 1)[1].strip() for line in out.splitlines() if line and not line.startswith("#")]


def sessions(lines):
    """The report split at each decoder channel creation: lists of lines."""
    out = [[]]
    for line in lines:
        if line.startswith("vdec 0 create"):
            out.append([])
        else:
            out[-1].append(line)
    return out


def check_pictures(got, want, key_interval=10):
    """The decoded pictures must be the clip's from one of its key pictures to its end."""
    if not got:
        raise Failure("no picture decoded")
    if got[0] not in want:
        raise Failure("the first decoded picture %s is none of the clip's %d" % (got[0], len(want)))
    start = want.index(got[0])
    if start % key_interval:
        raise Failure("decoding began at the clip's picture %d, not at a key picture" % start)
    if got != want[start:start + len(got)] or start + len(got) != len(want):
        diff = next((i for i, (a, b) in enumerate(zip(got, want[start:])) if a != b), min(len(got), len(want) - start))
        raise Failure("pictures %d from the clip's %d: %d decoded, first difference at %d"
                      % (len(want) - start, start, len(got), diff))
    return start


def e2e(a):
    work = tempfile.mkdtemp(prefix="rx_e2e_")
    clip, want = make_clip(work)
    w = World("demo", a.bin, transport=a.case, clip=clip, report=True, quiet=True)

    def body():
        w.wait_state(5, 60)
        # The clip plays once: wait for its last picture, then the transmitter goes away.
        wait_for("the clip's last picture", lambda: w.poll_states() is not None and any(
            line.endswith(" " + want[-1]) for line in w.report_lines()), 40, step=0.02)
        mark = len(w.report_lines())
        w.stop_stream()
        t0 = time.monotonic()
        # The no-signal screen comes back, with the unit's address in the box (how soon is printed
        # below; the bound only catches a unit that never gets there).
        w.wait_no_signal(mark, 15.0)
        took = time.monotonic() - t0

        # The session that played the clip to its end (an earlier one may have been cut short by the
        # repeater's first input hot-plug, which sends a playing loop back to idle).
        play = next(s for s in sessions(w.report_lines()) if any(line.endswith(" " + want[-1]) for line in s))
        got = [line.split()[-1] for line in play if " pic " in line]
        start = check_pictures(got, want)
        audio = [int(line.split()[-1]) for line in play if line.startswith("ao ")]
        if len(audio) < 4 or audio[:4] != [4096] * 4:
            raise Failure("the audio output did not get the four-frame burst first: %s" % audio[:8])
        # AAC at 48 kHz: 1024 samples a frame, 46.9 frames a second of the clip played.
        if len(audio) < (len(want) - start) / 25.0 * 46.9 * 0.9:
            raise Failure("%d audio frames for %d pictures" % (len(audio), len(got)))
        lines = w.box_check()

        # It comes back (live this time): the unit plays again.
        w.clip = None
        t1 = time.monotonic()
        w.start_stream()
        w.wait_playing(30, after=t1)
        print("e2e %s: %d pictures equal the clip's from its picture %d, %d audio frames, no-signal after %.2f s "
              "with %s, playing again" % (a.case, len(got), start, len(audio), took, " / ".join(lines)))
        return 0

    return with_world("e2e", w, body, after=remove_on_success(work, w.work))


# -- whole pictures of sliced sources ------------------------------------------------
def pictures(a):
    """A 2 s clip whose pictures are cut into slices (case TRANSPORT-CODEC-SLICES) plays to its
    end: every decoded picture equals ffmpeg's from a key picture on, and the decoder
    reported no error while it played."""
    transport, video, slices = a.case.split("-")
    work = tempfile.mkdtemp(prefix="rx_pictures_")
    clip, want = make_clip(work, video, int(slices), seconds=2, audio=False)
    w = World("pics", a.bin, transport=transport, clip=clip, report=True, quiet=True, video=video, audio="none")

    def last_seen(lines):
        return any(line.endswith(" " + want[-1]) for line in lines)

    def body():
        w.wait_state(5, 60)
        # Its last picture. The repeater's hot-plugs (its first input plug, and under load a later one)
        # may cut sessions short: a playing loop goes back to idle and starts the stream again, from
        # the clip's start. When the last picture never comes, the session with the most pictures
        # tells what went wrong.
        try:
            wait_for("the clip's end", lambda: w.poll_states() is not None and last_seen(w.report_lines()), 60,
                     step=0.02)
        except Failure:
            pass
        runs = sessions(w.report_lines())
        play = next((s for s in runs if last_seen(s)), max(runs, key=lambda s: sum(" pic " in x for x in s)))
        got = [line.split()[-1] for line in play if " pic " in line]
        start = check_pictures(got, want)
        errors = [line for line in play if line.startswith("vdec 0 error")]
        if errors:
            raise Failure("%d decoder errors while the clip played, the first: %s" % (len(errors), errors[0]))
        print("pictures %s: %d pictures equal the clip's from its picture %d, no decoder error"
              % (a.case, len(got), start))
        return 0

    return with_world("pictures", w, body, after=remove_on_success(work, w.work))


# -- soak -------------------------------------------------------------------------
def soak(a):
    """Plays with the transmitter's stream stopped and started every 30 s; the
    unit's RSS, descriptors and threads at the start and the end (both taken
    while playing) must not grow."""
    w = World("demo", a.bin, transport=a.transport, report=True, quiet=True)

    def body():
        w.wait_playing(60)
        first = w.resources()
        print("soak: start %s" % fmt_res(first), flush=True)
        end = time.monotonic() + a.minutes * 60
        cycles = 0
        while time.monotonic() < end:
            phase = time.monotonic()
            wait_for("30 s of play", lambda: w.poll_states() is not None and time.monotonic() - phase >= 30, 40, 0.5)
            w.stop_stream()
            t0 = time.monotonic()
            w.wait_state(1, 10, after=t0)
            wait_for("30 s without stream", lambda: w.poll_states() is not None and time.monotonic() - t0 >= 30, 40, 0.5)
            t1 = time.monotonic()
            w.start_stream()
            w.wait_playing(60, after=t1)
            cycles += 1
        last = w.resources()
        print("soak: end   %s after %d stop/start cycles" % (fmt_res(last), cycles), flush=True)
        grew = [k for k in ("fds", "threads") if last[k] > first[k]]
        if last["rss_kib"] > first["rss_kib"] * 1.10 + 2048:
            grew.append("rss_kib")
        if grew:
            print("soak: grew: %s" % ", ".join(grew), flush=True)
            return 1
        print("soak: nothing grew", flush=True)
        return 0

    return with_world("soak", w, body, after=remove_on_success(w.work))


def fmt_res(r):
    return "rss %d KiB, %d descriptors, %d threads" % (r["rss_kib"], r["fds"], r["threads"])


# -- startup bench -------------------------------------------------------------------
def startup(a):
    """The receiver's stream start (its "URL:" line, just before it opens the
    stream) to its first decoded picture, against ffmpeg's start to its first
    decoded picture, on the same live source over UDP. The receiver starts
    its stream again after the transmitter's stream server was stopped (the
    unit went back to idle) and started."""
    w = World("demo", a.bin, transport="udp", clock=False, report=True, quiet=True)

    def body():
        w.wait_playing(60)
        ours, rebuilt = [], []
        for _ in range(a.runs):
            t_stop = time.monotonic()
            w.stop_stream()
            w.wait_state(1, 15, after=t_stop)
            mark_log, mark_rep = len(w.log()), len(w.report_lines())
            w.start_stream()
            url_times, pic_time, t_rebuilt, n_sessions = [], None, None, 1
            seen_log = mark_log
            deadline = time.monotonic() + 30
            while pic_time is None:
                now = time.monotonic()
                if now > deadline:
                    raise Failure("no picture after the stream came back")
                text = w.log()
                url_times += [now] * text[seen_log:].count("URL:[")
                seen_log = len(text)
                w.poll_states()
                after = sessions(w.report_lines()[mark_rep:])
                if len(after) > n_sessions:
                    n_sessions, t_rebuilt = len(after), now  # a decoder channel was created
                if url_times and t_rebuilt is not None and t_rebuilt >= url_times[-1] \
                        and " pic " in "\n".join(after[-1]):
                    pic_time = now
                time.sleep(0.002)
            # The last stream start before the first picture.
            ours.append(pic_time - url_times[-1])
            rebuilt.append(t_rebuilt - url_times[-1])
            if a.verbose:
                print("startup: run %d: picture after %.0f ms, decoder rebuilt after %.0f ms"
                      % (len(ours), ours[-1] * 1000, rebuilt[-1] * 1000), flush=True)
        theirs = []
        url = "rtsp://%s:554/live/main" % w.tx_ip
        for _ in range(a.runs):
            t = time.monotonic()
            subprocess.run(["ip", "netns", "exec", w.rx, "ffmpeg", "-v", "error", "-rtsp_transport", "udp", "-i", url,
                            "-frames:v", "1", "-f", "null", "-"], check=True, stdin=subprocess.DEVNULL)
            theirs.append(time.monotonic() - t)
            if a.verbose:
                print("startup: ffmpeg run %d: %.0f ms" % (len(theirs), theirs[-1] * 1000), flush=True)
        mo, mt = statistics.median(ours), statistics.median(theirs)
        print("startup: receiver stream start to first picture, median of %d: %.0f ms (decoder rebuilt after %.0f ms)"
              % (len(ours), mo * 1000, statistics.median(rebuilt) * 1000))
        print("startup: ffmpeg -rtsp_transport udp -frames:v 1, median of %d: %.0f ms" % (len(theirs), mt * 1000))
        print("startup_vs_ffmpeg=%.2f" % (mo / mt))
        return 0

    return with_world("startup", w, body, after=remove_on_success(w.work))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("what", choices=["demo", "e2e", "pictures", "soak", "startup"])
    ap.add_argument("--minutes", type=float, default=10)
    ap.add_argument("--transport", choices=sorted(TRANSPORTS), default="multicast")
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--verbose", action="store_true", help="startup: each run's figures")
    ap.add_argument("--case", default="udp", help="e2e: the transport; pictures: TRANSPORT-CODEC-SLICES")
    ap.add_argument("--bin", required=True)
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_args()
    if os.geteuid() != 0:
        print("rx_world: network namespaces need root", file=sys.stderr)
        return 77
    if a.what == "e2e" and a.case not in TRANSPORTS:
        ap.error("e2e: --case is one of %s" % ", ".join(sorted(TRANSPORTS)))
    if a.what == "pictures" and not re.fullmatch(r"(udp|tcp|multicast)-(h264|h265)-[1-9][0-9]*", a.case):
        ap.error("pictures: --case is TRANSPORT-CODEC-SLICES, as udp-h264-4")
    return {"demo": demo, "e2e": e2e, "pictures": pictures, "soak": soak, "startup": startup}[a.what](a)


if __name__ == "__main__":
    sys.exit(main())

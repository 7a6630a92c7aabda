"""The real receiver in a network namespace of its own, and curl to its web server from inside it.

The namespace's eth0 is one end of a veth pair (both ends there), so the unit finds a carrier. The
receiver's output goes to "receiver.log" in its root. Stopping ends the receiver and everything it
started in the namespace (its DHCP client) by pid, then deletes the namespace; the root folder is
the caller's.
"""
import os
import subprocess
import time


class NsReceiver:
    def __init__(self, ns, root, receiver):
        self.ns = ns
        self.proc = None
        subprocess.run(["ip", "netns", "add", ns], check=True)
        subprocess.run(["ip", "-n", ns, "link", "set", "lo", "up"], check=True)
        subprocess.run(["ip", "-n", ns, "link", "add", "eth0", "type", "veth", "peer", "name", "eth0p"], check=True)
        subprocess.run(["ip", "-n", ns, "link", "set", "eth0p", "up"], check=True)
        self.log_path = os.path.join(root, "receiver.log")
        self.log = open(self.log_path, "wb")
        env = dict(os.environ, RX_ROOT=root)
        self.proc = subprocess.Popen(["ip", "netns", "exec", ns, receiver], cwd=root, env=env,
                                     stdout=self.log, stderr=subprocess.STDOUT)

    def curl(self, path, data=None, max_time=10):
        """(HTTP status, body) of a GET, or of a POST of the bytes data; status 0 when nothing answered."""
        cmd = ["ip", "netns", "exec", self.ns, "curl", "-s", "-o", "-", "-w", "\n%{http_code}",
               "--max-time", str(max_time)]
        if data is not None:
            cmd += ["--data-binary", "@-", "-H", "Content-Type: application/octet-stream"]
        cmd.append("http://127.0.0.1:80" + path)
        r = subprocess.run(cmd, input=data, capture_output=True)
        body, _, code = r.stdout.rpartition(b"\n")
        return int(code or b"0"), body

    def wait_web(self, timeout=30):
        """True once the web server answers getinfo; False when the receiver ended or time ran out."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.proc.poll() is None:
            if self.curl("/cgi-bin/getinfo")[0] == 200:
                return True
            time.sleep(0.3)
        return False

    def log_text(self, tail=4000):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")[-tail:]

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        self.log.close()
        pids = subprocess.run(["ip", "netns", "pids", self.ns], capture_output=True, text=True).stdout.split()
        for pid in pids:
            try:
                os.kill(int(pid), 9)
            except (OSError, ValueError):
                pass
        subprocess.run(["ip", "netns", "delete", self.ns], stderr=subprocess.DEVNULL)

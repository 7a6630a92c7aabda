#!/usr/bin/python3
"""curl against the running receiver's control API, inside a network namespace.

receiver_web_peer.py RECEIVER ADMIN_PASSWORD [SCREENSHOT]

The receiver runs with a fresh RX_ROOT (and that folder as its working
directory, so its web root) in a namespace of its own; curl, run in the same
namespace, reaches getinfo, instr, submit, query, update_soc and ir_data on
port 80. The receiver is ended by its pid and the namespace deleted.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "peer"))
from ns_receiver import NsReceiver  # noqa: E402

RECEIVER = os.path.abspath(sys.argv.pop(1))
ADMIN_PW = sys.argv.pop(1)
SCREENSHOT = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else ""

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>receiver control</title></head>
<body style="font: 20px sans-serif">
<h3>receiver control</h3>
<pre id="out">waiting</pre>
<script>
async function post(obj) {
  const r = await fetch("/cgi-bin/instr", {method: "POST", body: JSON.stringify(obj)});
  return JSON.parse((await r.text()).trim());
}
async function run() {
  const pw = decodeURIComponent(location.search.slice(1));
  const login = await post({comhead: "login", user: "Admin", password: pw});
  const st = await post({comhead: "get status"});
  document.getElementById("out").textContent =
    "login=" + login.result + " model=" + st.model + " power=" + st.power + " ip=" + st.ipaddress;
}
run().catch(e => { document.getElementById("out").textContent = "error " + e; });
</script>
</body></html>
"""


class ReceiverWeb(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("network namespaces need root")
        cls.ns = "web_%d" % os.getpid()
        cls.root = tempfile.mkdtemp(prefix="rx_web_peer_")
        for d in ("dev", "etc", "customer"):
            os.makedirs(os.path.join(cls.root, d), exist_ok=True)
        cls.unit = NsReceiver(cls.ns, cls.root, RECEIVER)
        if not cls.unit.wait_web():
            cls.tearDownClass()
            raise AssertionError("the receiver's web server never answered")

    @classmethod
    def tearDownClass(cls):
        cls.unit.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def curl(cls, path, data=None):
        return cls.unit.curl(path, data)

    def instr(self, obj):
        code, body = self.curl("/cgi-bin/instr", json.dumps(obj).encode())
        self.assertEqual(code, 200)
        return json.loads(body.decode().rstrip("\n\r"))

    def test_getinfo(self):
        code, body = self.curl("/cgi-bin/getinfo")
        self.assertEqual(code, 200)
        self.assertTrue(body.startswith(b"version = 7.21\nfirmware = 6.7.042.21\n"), body)
        self.assertTrue(body.endswith(b"use_proto_size = 13\n\n\r"), body)

    def test_instr_login_then_status(self):
        self.assertEqual(self.instr({"comhead": "get status"}), {"comhead": "get status", "result": 0})
        self.assertEqual(self.instr({"comhead": "login", "user": "Admin", "password": ADMIN_PW})["result"], 1)
        st = self.instr({"comhead": "get status"})
        self.assertEqual(st["power"], 1)
        self.assertEqual(st["model"], "PNQ-W2600RX")
        self.assertEqual(self.instr({"comhead": "logout", "user": "Admin", "password": ADMIN_PW})["result"], 1)

    def test_submit_and_query(self):
        frame = [0x50, 0x56, 0x54, 0xD5, 0x03] + [0] * 12
        frame.append(sum(frame) & 0xFF)
        q = "cmd=hex(" + ",".join("%x" % b for b in frame) + ")"
        code, body = self.curl("/cgi-bin/submit?" + q)
        self.assertEqual(code, 200)
        self.assertTrue(body.startswith(b"hex(50,56,54,d5,03,"), body)
        code, again = self.curl("/cgi-bin/query?" + q)
        self.assertEqual((code, again), (200, body))

    def chromium(self, *args):
        profile = tempfile.mkdtemp(prefix="rx_web_chromium_")
        try:
            cmd = ["ip", "netns", "exec", self.ns, "chromium", "--headless=new", "--no-sandbox", "--disable-gpu",
                   "--disable-dev-shm-usage", "--no-first-run", "--user-data-dir=" + profile,
                   "--virtual-time-budget=10000", "--window-size=900,400", *args]
            return subprocess.run(cmd, capture_output=True, timeout=90)
        finally:
            shutil.rmtree(profile, ignore_errors=True)

    def test_browser_page_logs_in_and_shows_status(self):
        with open(os.path.join(self.root, "control.html"), "w") as f:
            f.write(PAGE)
        os.chmod(os.path.join(self.root, "control.html"), 0o644)
        url = "http://127.0.0.1/control.html?" + ADMIN_PW
        r = self.chromium("--dump-dom", url)
        dom = r.stdout.decode(errors="replace")
        self.assertIn("login=1 model=PNQ-W2600RX power=1", dom, r.stderr.decode(errors="replace")[-2000:])
        if SCREENSHOT:
            os.makedirs(os.path.dirname(SCREENSHOT), exist_ok=True)
            self.chromium("--screenshot=" + SCREENSHOT, url)
            self.assertTrue(os.path.getsize(SCREENSHOT) > 0)
        self.instr({"comhead": "logout", "user": "Admin", "password": ADMIN_PW})

    def test_update_soc_and_ir_data_reach_their_handlers(self):
        # A chunk without a valid firmware header is refused by the image updater.
        code, body = self.curl("/cgi-bin/update_soc?cmd=hex(0,0,0,0,0)", b"\x00" * 1000)
        self.assertEqual(code, 400)
        # No body (a GET): refused before the updater.
        code, body = self.curl("/cgi-bin/update_soc?cmd=hex(0,0,0,0,0)")
        self.assertEqual(code, 400)
        # IR data answers without a status line when the UART took it, 400 when it did not.
        code, body = self.curl("/cgi-bin/ir_data", b"\x01\x02\x03")
        self.assertIn(code, (0, 400))


if __name__ == "__main__":
    unittest.main()

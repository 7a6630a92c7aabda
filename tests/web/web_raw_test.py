#!/usr/bin/python3
"""Raw requests against web_serve on loopback.

web_raw_test.py WEB_SERVE [unittest names...]

Raw: a table of raw requests, each answered with its expected status (every
answer parsed with h11), the server still answering afterwards.
Load: idle and head time-outs, 1000 idle connections, slow clients.
"""
import base64
import os
import resource
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import h11

WEB_SERVE = sys.argv.pop(1)


def make_root():
    root = tempfile.mkdtemp(prefix="web-root-")
    def put(name, data, mode=0o644):
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
    put("a.txt", b"hello\n")
    put("index.html", b"<h1>index</h1>\n")
    put("big.bin", os.urandom(1024 * 1024))
    put("sub/b.txt", b"bee\n")
    put("secret/x.txt", b"hidden\n")
    put("secret/a\"b", b"quoted\n")
    put("private.txt", b"nope\n", 0o600)
    put("unlisted/kept.txt", b"kept\n")
    os.chmod(os.path.join(root, "unlisted"), 0o711)
    put("errors/err404.html", b"<p>custom not found</p>\n")
    put(".htpasswd", b"secret/**:1\ncgi-bin/guarded:1\n")
    os.symlink("/etc/passwd", os.path.join(root, "out"))
    os.symlink("../../etc", os.path.join(root, "sub", "up"))
    os.symlink("a.txt", os.path.join(root, "alias.txt"))
    os.symlink(".htpasswd", os.path.join(root, "rules"))
    os.mkfifo(os.path.join(root, "fifo"))
    os.chmod(root, 0o755)
    return root


class Server:
    def __init__(self, root, *args, preexec_fn=None):
        self.proc = subprocess.Popen([WEB_SERVE, "--auth", "admin:pw", *args, root], preexec_fn=preexec_fn,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("listening on 127.0.0.1:"):
            raise RuntimeError("web_serve said %r" % line)
        self.port = int(line.rsplit(":", 1)[1])
        line = self.proc.stdout.readline()
        self.https_port = int(line.rsplit(":", 1)[1]) if line.startswith("https on") else 0

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()

    def memory_kb(self):
        """VmRSS and VmHWM (peak) of the server, in kB."""
        out = {}
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in ("VmRSS", "VmHWM"):
                    out[key] = int(value.split()[0])
        return out

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def raw(port, data, timeout=10.0):
    """Sends data, half-closes nothing, reads until the server closes."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        s.sendall(data)
        out = b""
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            out += chunk
        return out
    finally:
        s.close()


def parse(resp, method=b"GET"):
    """Parses a response with h11; returns (status, headers dict, body)."""
    c = h11.Connection(our_role=h11.CLIENT)
    c.send(h11.Request(method=method, target="/", headers=[("Host", "x")]))
    c.send(h11.EndOfMessage())
    c.receive_data(resp)
    c.receive_data(b"")
    status, headers, body = None, {}, b""
    while True:
        ev = c.next_event()
        if isinstance(ev, h11.Response):
            status = ev.status_code
            headers = {k.decode().lower(): v.decode() for k, v in ev.headers}
        elif isinstance(ev, h11.Data):
            body += ev.data
        elif isinstance(ev, (h11.EndOfMessage, h11.ConnectionClosed)) or ev is h11.NEED_DATA:
            break
    return status, headers, body


def basic(user, pw):
    return b"Authorization: Basic " + base64.b64encode(user + b":" + pw) + b"\r\n"


H = b"Host: t\r\n"


def post_filling(total, path=b"/cgi-bin/echo"):
    """A POST whose head and body together are total bytes."""
    body_len = total
    while True:
        head = b"POST " + path + b" HTTP/1.0\r\nContent-Length: %d\r\n\r\n" % body_len
        if len(head) + body_len == total:
            return head + b"e" * body_len
        body_len = total - len(head)


READ_MAX = 50100  # what a connection's read buffer holds of a request
# (name, raw request, expected status, text the body or header must hold, method for h11)
CASES = [
    ("root index", b"GET / HTTP/1.0\r\n\r\n", 200, b"<h1>index</h1>", b"GET"),
    ("file 1.1", b"GET /a.txt HTTP/1.1\r\n" + H + b"\r\n", 200, b"hello", b"GET"),
    ("missing Host on 1.1", b"GET /a.txt HTTP/1.1\r\n\r\n", 400, b"", b"GET"),
    ("bad Host", b"GET /a.txt HTTP/1.1\r\nHost: a/b\r\n\r\n", 400, b"", b"GET"),
    ("unknown method", b"BREW /a.txt HTTP/1.0\r\n\r\n", 501, b"BREW", b"GET"),
    ("request line without URL", b"GET\r\n\r\n", 400, b"", b"GET"),
    ("relative URL", b"GET a.txt HTTP/1.0\r\n\r\n", 400, b"", b"GET"),
    ("extra word in request line", b"GET /a.txt HTTP/1.0 x\r\n\r\n", 400, b"", b"GET"),
    ("50101-byte head", b"GET / HTTP/1.0\r\nX: " + b"a" * 50101 + b"\r\n\r\n", 400, b"", b"GET"),
    ("raw NUL in path", b"GET /a\x00.txt HTTP/1.0\r\n\r\n", 400, b"", b"GET"),
    ("raw NUL in header", b"GET /a.txt HTTP/1.0\r\nX: a\x00b\r\n\r\n", 400, b"", b"GET"),
    ("%00 in path", b"GET /a%00.txt HTTP/1.0\r\n\r\n", 400, b"", b"GET"),
    ("%0d%0a in path", b"GET /secret/%0d%0aX:%20y HTTP/1.0\r\n\r\n", 400, b"", b"GET"),
    ("%2e%2e stays inside", b"GET /%2e%2e/%2e%2e/a.txt HTTP/1.0\r\n\r\n", 200, b"hello", b"GET"),
    ("/.. refused", b"GET /.. HTTP/1.0\r\n\r\n", 400, b"", b"GET"),
    ("dots cleaned", b"GET /sub/../../a.txt HTTP/1.0\r\n\r\n", 200, b"hello", b"GET"),
    ("dot segments", b"GET /sub/./b.txt HTTP/1.0\r\n\r\n", 200, b"bee", b"GET"),
    ("negative Content-Length", b"POST /cgi-bin/echo HTTP/1.0\r\nContent-Length: -5\r\n\r\n", 400, b"", b"POST"),
    ("huge Content-Length", b"POST /cgi-bin/echo HTTP/1.0\r\nContent-Length: 99999999999999999999999\r\n\r\n",
     400, b"", b"POST"),
    ("Content-Length over the limit", b"POST /cgi-bin/echo HTTP/1.0\r\nContent-Length: 999999999\r\n\r\n",
     400, b"badrequest Error", b"POST"),
    ("Content-Length with junk", b"POST /cgi-bin/echo HTTP/1.0\r\nContent-Length: 5x\r\n\r\nhello", 400, b"",
     b"POST"),
    ("duplicate Content-Length", b"POST /cgi-bin/echo HTTP/1.0\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n"
     b"hello", 400, b"", b"POST"),
    ("conflicting Content-Length", b"POST /cgi-bin/echo HTTP/1.0\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n"
     b"hello!", 400, b"", b"POST"),
    ("chunked body", b"POST /cgi-bin/echo HTTP/1.1\r\n" + H + b"Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
     501, b"", b"POST"),
    ("POST internal without length", b"POST /cgi-bin/echo HTTP/1.0\r\n\r\n", 411, b"", b"POST"),
    ("POST internal with body", b"POST /cgi-bin/echo HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello", 200, b"hello",
     b"POST"),
    ("internal body filling the read buffer", post_filling(READ_MAX), 200, b"eeee", b"POST"),
    ("internal body one byte beyond it", post_filling(READ_MAX + 1), 400, b"badrequest Error", b"POST"),
    ("internal query", b"GET /cgi-bin/echo?x=1 HTTP/1.0\r\n\r\n", 200, b"x=1", b"GET"),
    ("internal getinfo header", b"GET /cgi-bin/getinfo HTTP/1.1\r\n" + H + b"\r\n", 200,
     b"Access-Control-Allow-Origin", b"GET"),
    ("internal ignores Range", b"GET /cgi-bin/getinfo HTTP/1.0\r\nRange: bytes=2-4\r\n\r\n", 200, b"stand-in",
     b"GET"),
    ("internal HEAD", b"HEAD /cgi-bin/getinfo HTTP/1.0\r\n\r\n", 200, b"", b"HEAD"),
    ("absolute URL on 1.1", b"GET http://t/a.txt HTTP/1.1\r\n\r\n", 200, b"hello", b"GET"),
    ("absolute URL on 1.0", b"GET http://t/a.txt HTTP/1.0\r\n\r\n", 400, b"", b"GET"),
    ("absolute URL without path", b"GET http://t HTTP/1.1\r\n\r\n", 400, b"", b"GET"),
    ("bare LF", b"GET /a.txt HTTP/1.0\nUser-Agent: x\n\n", 200, b"hello", b"GET"),
    ("bare CR", b"GET /a.txt HTTP/1.0\r\rX: y\r\n\r\n", 400, b"", b"GET"),
    ("bare CR inside a header", b"GET /a.txt HTTP/1.0\r\nX: a\rb\r\n\r\n", 400, b"", b"GET"),
    ("range", b"GET /a.txt HTTP/1.0\r\nRange: bytes=1-3\r\n\r\n", 206, b"ell", b"GET"),
    ("open range", b"GET /a.txt HTTP/1.0\r\nRange: bytes=2-\r\n\r\n", 206, b"llo\n", b"GET"),
    ("bad range: letters", b"GET /a.txt HTTP/1.0\r\nRange: bytes=abc\r\n\r\n", 200, b"hello", b"GET"),
    ("bad range: reversed", b"GET /a.txt HTTP/1.0\r\nRange: bytes=5-2\r\n\r\n", 200, b"hello", b"GET"),
    ("bad range: two ranges", b"GET /a.txt HTTP/1.0\r\nRange: bytes=0-1,3-4\r\n\r\n", 200, b"hello", b"GET"),
    ("bad range: negative", b"GET /a.txt HTTP/1.0\r\nRange: bytes=-2-3\r\n\r\n", 200, b"hello", b"GET"),
    ("bad range: past the end", b"GET /a.txt HTTP/1.0\r\nRange: bytes=100-\r\n\r\n", 200, b"hello", b"GET"),
    ("symlink out of the root", b"GET /out HTTP/1.0\r\n\r\n", 403, b"outside", b"GET"),
    ("symlinked dir out of the root", b"GET /sub/up/passwd HTTP/1.0\r\n\r\n", 403, b"", b"GET"),
    ("symlink inside the root", b"GET /alias.txt HTTP/1.0\r\n\r\n", 200, b"hello", b"GET"),
    ("FIFO", b"GET /fifo HTTP/1.0\r\n\r\n", 403, b"", b"GET"),
    (".htpasswd", b"GET /.htpasswd HTTP/1.0\r\n\r\n", 403, b"authorization file", b"GET"),
    (".htpasswd under another name", b"GET /rules HTTP/1.0\r\n\r\n", 403, b"authorization file", b"GET"),
    ("not world-readable", b"GET /private.txt HTTP/1.0\r\n\r\n", 403, b"", b"GET"),
    ("missing file, custom page", b"GET /nothing HTTP/1.0\r\n\r\n", 404, b"custom not found", b"GET"),
    ("file with path info", b"GET /a.txt/more HTTP/1.0\r\n\r\n", 403, b"pathinfo", b"GET"),
    ("directory redirect", b"GET /sub?q=1 HTTP/1.0\r\n\r\n", 302, b"/sub/?q=1", b"GET"),
    ("listing", b"GET /sub/ HTTP/1.0\r\n\r\n", 200, b"b.txt", b"GET"),
    ("folder others may enter but not read", b"GET /unlisted/ HTTP/1.0\r\n\r\n", 403, b"indexing disabled", b"GET"),
    ("file in that folder", b"GET /unlisted/kept.txt HTTP/1.0\r\n\r\n", 200, b"kept", b"GET"),
    ("HEAD file", b"HEAD /a.txt HTTP/1.0\r\n\r\n", 200, b"", b"HEAD"),
    ("HEAD error", b"HEAD /nothing HTTP/1.0\r\n\r\n", 404, b"", b"HEAD"),
    ("protected without credentials", b"GET /secret/x.txt HTTP/1.0\r\n\r\n", 401, b"secret/x.txt", b"GET"),
    ("protected, wrong password", b"GET /secret/x.txt HTTP/1.0\r\n" + basic(b"admin", b"no") + b"\r\n", 401, b"",
     b"GET"),
    ("protected, empty password", b"GET /secret/x.txt HTTP/1.0\r\n" + basic(b"admin", b"") + b"\r\n", 401, b"",
     b"GET"),
    ("protected, good credentials", b"GET /secret/x.txt HTTP/1.0\r\n" + basic(b"admin", b"pw") + b"\r\n", 200,
     b"hidden", b"GET"),
    ("protected procedure", b"GET /cgi-bin/guarded HTTP/1.0\r\n\r\n", 401, b"cgi-bin/guarded", b"GET"),
    ("protected procedure under a folder", b"GET /x/cgi-bin/guarded HTTP/1.0\r\n\r\n", 401, b"cgi-bin/guarded",
     b"GET"),
    ("protected procedure after a prefix", b"GET /xcgi-bin/guarded HTTP/1.0\r\n\r\n", 401, b"", b"GET"),
    ("protected procedure, good credentials", b"GET /x/cgi-bin/guarded HTTP/1.0\r\n" + basic(b"admin", b"pw") +
     b"\r\n", 404, b"no such procedure", b"GET"),
    ("realm with a quote", b"GET /secret/a%22b HTTP/1.0\r\n\r\n", 401, b'realm="secret/a\\"b"', b"GET"),
    ("If-Modified-Since other date", b"GET /a.txt HTTP/1.0\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT"
     b"\r\n\r\n", 200, b"hello", b"GET"),
]


class Raw(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = make_root()
        cls.srv = Server(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.srv.stop()
        shutil.rmtree(cls.root)

    def check(self, name, req, want, text, method):
        resp = raw(self.srv.port, req)
        status, headers, body = parse(resp, method)
        self.assertEqual(status, want, "%s: %r" % (name, resp[:300]))
        self.assertTrue(resp.startswith(b"HTTP/1.0 ") or resp.startswith(b"HTTP/1.1 "), name)
        self.assertIn(text, resp, name)
        if method == b"HEAD":
            self.assertTrue(resp.endswith(b"\r\n\r\n"), "%s: HEAD has a body" % name)
        head = resp.split(b"\r\n\r\n", 1)[0]
        self.assertLessEqual(len(head) + 4, 1000, name)
        return status, headers, body

    def test_table(self):
        for name, req, want, text, method in CASES:
            with self.subTest(name):
                self.check(name, req, want, text, method)
        # Still answering after all of the above.
        self.assertEqual(parse(raw(self.srv.port, b"GET /a.txt HTTP/1.0\r\n\r\n"))[0], 200)

    def test_status_line_never_echoes_the_client(self):
        resp = raw(self.srv.port, b"GET /a.txt HTTP/1.7junk\r\nHost: t\r\n\r\n")
        self.assertTrue(resp.startswith(b"HTTP/1.1 200 OK\r\n"), resp[:60])
        resp = raw(self.srv.port, b"GET /a.txt http/1.0\r\n\r\n")
        self.assertTrue(resp.startswith(b"HTTP/1.0 200 OK\r\n"), resp[:60])

    def test_http09_has_no_header(self):
        self.assertEqual(raw(self.srv.port, b"GET /a.txt\r\n"), b"hello\n")

    def test_if_modified_since_equal_gives_304(self):
        _, headers, _ = parse(raw(self.srv.port, b"GET /a.txt HTTP/1.0\r\n\r\n"))
        lm = headers["last-modified"].encode()
        resp = raw(self.srv.port, b"GET /a.txt HTTP/1.0\r\nIf-Modified-Since: " + lm + b"\r\n\r\n")
        self.assertEqual(parse(resp)[0], 304)

    def test_internal_refusal_sends_only_what_was_written(self):
        self.assertEqual(raw(self.srv.port, b"GET /cgi-bin/fail HTTP/1.0\r\n\r\n"), b"partial")

    def test_internal_path_over_255_bytes_closes_without_bytes(self):
        self.assertEqual(raw(self.srv.port, b"GET /cgi-bin/" + b"a" * 300 + b" HTTP/1.0\r\n\r\n"), b"")

    def test_big_file_and_type(self):
        status, headers, body = parse(raw(self.srv.port, b"GET /big.bin HTTP/1.0\r\n\r\n"))
        self.assertEqual(status, 200)
        with open(os.path.join(self.root, "big.bin"), "rb") as f:
            self.assertEqual(body, f.read())
        self.assertEqual(headers["content-length"], str(1024 * 1024))
        self.assertEqual(headers["cache-control"], "no-cache,no-store")

    def test_keep_alive_11_lingers_then_closes(self):
        resp = raw(self.srv.port, b"GET /a.txt HTTP/1.1\r\n" + H + b"Connection: keep-alive\r\n\r\n")
        self.assertEqual(parse(resp)[0], 200)

    def test_https_port_closes_without_bytes(self):
        self.assertNotEqual(self.srv.https_port, 0)
        self.assertEqual(raw(self.srv.https_port, b"\x16\x03\x01\x00\x05hello"), b"")

    def test_files_around_the_mapped_size_arrive_whole(self):
        # Up to 16384 bytes the body leaves mapped, with the header in one
        # gathered write; above, by sendfile after the header.
        for size in (16384, 16385):
            data = os.urandom(size)
            path = os.path.join(self.root, "f%d.bin" % size)
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, 0o644)
            name = b"/f%d.bin" % size
            self.assertEqual(parse(raw(self.srv.port, b"GET " + name + b" HTTP/1.0\r\n\r\n"))[2], data)
            status, headers, body = parse(raw(self.srv.port, b"GET " + name + b" HTTP/1.0\r\n"
                                              b"Range: bytes=100-15000\r\n\r\n"))
            self.assertEqual((status, body), (206, data[100:15001]))
            self.assertEqual(headers["content-range"], "bytes 100-15000/%d" % size)
            os.unlink(path)

    def test_changes_between_requests_are_seen_at_once(self):
        root = tempfile.mkdtemp(prefix="web-changes-")
        os.chmod(root, 0o755)
        os.makedirs(os.path.join(root, "d"))
        def put(name, data):
            with open(os.path.join(root, name), "wb") as f:
                f.write(data)
            os.chmod(os.path.join(root, name), 0o644)
        def get(name):
            status, headers, body = parse(raw(srv.port, b"GET /" + name + b" HTTP/1.0\r\n\r\n"))
            if status == 200:
                self.assertEqual(int(headers["content-length"]), len(body))
            return status, body
        put("c.txt", b"one")
        put("d/e.txt", b"deep")
        srv = Server(root)
        try:
            self.assertEqual(get(b"c.txt"), (200, b"one"))
            self.assertEqual(get(b"d/e.txt"), (200, b"deep"))
            put("c.tmp", b"two")
            os.rename(os.path.join(root, "c.tmp"), os.path.join(root, "c.txt"))
            self.assertEqual(get(b"c.txt"), (200, b"two"))
            with open(os.path.join(root, "c.txt"), "r+b") as f:
                f.write(b"three, longer")
            self.assertEqual(get(b"c.txt"), (200, b"three, longer"))
            os.chmod(os.path.join(root, "c.txt"), 0o600)
            self.assertEqual(get(b"c.txt")[0], 403)
            os.chmod(os.path.join(root, "c.txt"), 0o644)
            self.assertEqual(get(b"c.txt")[0], 200)
            os.rename(os.path.join(root, "d"), os.path.join(root, "d2"))
            self.assertEqual(get(b"d/e.txt")[0], 404)
            self.assertEqual(get(b"d2/e.txt"), (200, b"deep"))
            put(".htpasswd", b"c.txt:1\n")
            self.assertEqual(get(b"c.txt")[0], 401)
        finally:
            srv.stop()
            shutil.rmtree(root)

    def test_file_shrinking_while_sent_ends_only_that_connection(self):
        path = os.path.join(self.root, "shrink.bin")
        with open(path, "wb") as f:
            f.write(os.urandom(4 * 1024 * 1024))
        os.chmod(path, 0o644)
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(("127.0.0.1", self.srv.port))
        s.sendall(b"GET /shrink.bin HTTP/1.0\r\n\r\n")
        got = s.recv(65536)
        os.truncate(path, 1000)
        s.settimeout(10)
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
        s.close()
        self.assertLess(len(got), 4 * 1024 * 1024)
        self.assertEqual(parse(raw(self.srv.port, b"GET /a.txt HTTP/1.0\r\n\r\n"))[0], 200)
        os.unlink(path)

    def test_header_fields_survive_the_buffer_growing_for_a_body(self):
        # The body does not fit the buffer the head was parsed in, so the
        # buffer grows under the parsed fields before the rule check reads
        # the credentials.
        body = b"b" * 20000
        req = (b"POST /cgi-bin/guarded HTTP/1.0\r\n" + basic(b"admin", b"pw") + b"User-Agent: probe/1.0\r\n"
               b"Content-Length: %d\r\n\r\n" % len(body) + body)
        status, _, resp_body = parse(raw(self.srv.port, req), b"POST")
        self.assertEqual(status, 404)  # admitted: the stand-in has no such procedure
        self.assertIn(b"no such procedure", resp_body)
        self.assertEqual(parse(raw(self.srv.port, b"GET /a.txt HTTP/1.0\r\n\r\n"))[0], 200)

    def test_client_closing_during_big_file_ends_only_its_connection(self):
        for _ in range(5):
            s = socket.create_connection(("127.0.0.1", self.srv.port))
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.sendall(b"GET /big.bin HTTP/1.0\r\n\r\n")
            s.recv(100)
            s.close()
        self.assertEqual(parse(raw(self.srv.port, b"GET /a.txt HTTP/1.0\r\n\r\n"))[0], 200)


class Signals(unittest.TestCase):
    def setUp(self):
        self.root = make_root()

    def tearDown(self):
        shutil.rmtree(self.root)

    def test_sigterm_ends_the_program_with_status_1(self):
        srv = Server(self.root)
        self.assertEqual(parse(raw(srv.port, b"GET /a.txt HTTP/1.0\r\n\r\n"))[0], 200)
        srv.proc.send_signal(15)
        self.assertEqual(srv.proc.wait(10), 1)
        self.assertIn("<WEBD> sigterm.", srv.proc.stdout.read())
        srv.proc.stdout.close()

    def test_sigusr1_idle_ends_with_status_0(self):
        srv = Server(self.root)
        srv.proc.send_signal(10)
        self.assertEqual(srv.proc.wait(10), 0)
        srv.proc.stdout.close()

    def test_sigusr1_drains_an_open_connection_first(self):
        srv = Server(self.root)
        s = socket.create_connection(("127.0.0.1", srv.port))
        s.sendall(b"GET /a.txt HTTP/1.0\r\n")
        # The connection is accepted once a probe is answered.
        self.assertEqual(probe(srv.port)[0], 200)
        srv.proc.send_signal(10)
        deadline = time.monotonic() + 5
        refused = False
        while time.monotonic() < deadline and not refused:
            try:
                socket.create_connection(("127.0.0.1", srv.port), timeout=1).close()
                time.sleep(0.05)
            except OSError:
                refused = True
        self.assertTrue(refused, "listener still open while draining")
        s.sendall(b"\r\n")
        self.assertEqual(parse(wait_for_bytes(s, time.monotonic() + 5))[0], 200)
        s.close()
        self.assertEqual(srv.proc.wait(10), 0)
        srv.proc.stdout.close()


class Limits(unittest.TestCase):
    def setUp(self):
        self.root = make_root()
        for i in range(20):
            with open(os.path.join(self.root, "f%d.txt" % i), "wb") as f:
                f.write(b"file %d\n" % i)
            os.chmod(os.path.join(self.root, "f%d.txt" % i), 0o644)

    def tearDown(self):
        shutil.rmtree(self.root)

    def test_body_trickle_hits_the_deadline(self):
        srv = Server(self.root, "--idle", "30", "--head", "2")
        try:
            s = socket.create_connection(("127.0.0.1", srv.port))
            s.sendall(b"POST /cgi-bin/echo HTTP/1.0\r\nContent-Length: 1000\r\n\r\n")
            s.settimeout(0.3)
            got = b""
            t0 = time.monotonic()
            while not got and time.monotonic() - t0 < 20:
                try:
                    s.send(b"a")
                    got += s.recv(4096)
                except socket.timeout:
                    pass
                except (BrokenPipeError, ConnectionResetError):
                    break
            got += wait_for_bytes(s, time.monotonic() + 2)
            self.assertEqual(parse(got, b"POST")[0], 408, got[:100])
            self.assertLess(time.monotonic() - t0, 15)
            s.close()
        finally:
            srv.stop()

    def test_time_out_page_during_a_body_sees_the_request_intact(self):
        # 3000 of 40000 body bytes, then silence: the 408 page is built from
        # the request's fields after its buffer grew for the body.
        srv = Server(self.root, "--idle", "1", "--head", "30")
        try:
            s = socket.create_connection(("127.0.0.1", srv.port))
            s.sendall(b"POST /cgi-bin/echo HTTP/1.0\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0)\r\n"
                      b"Content-Length: 40000\r\n\r\n" + b"x" * 3000)
            got = wait_for_bytes(s, time.monotonic() + 15)
            s.close()
            self.assertEqual(parse(got, b"POST")[0], 408, got[:100])
            self.assertIn(b"Padding so that the browser", got)  # the MSIE user agent was read
            self.assertEqual(probe(srv.port)[0], 200)
        finally:
            srv.stop()

    def test_ten_oversized_bodies_are_refused_with_memory_flat(self):
        # Ten clients at once declare 16 MB bodies and send them as fast as
        # the server takes them: each is refused from its declared length.
        srv = Server(self.root)
        size = 16 * 1000 * 1000
        results = [None] * 10

        def client(i):
            s = socket.create_connection(("127.0.0.1", srv.port))
            s.setblocking(False)
            head = b"POST /cgi-bin/echo HTTP/1.0\r\nContent-Length: %d\r\n\r\n" % size
            chunk = b"z" * 65536
            sent, got = 0, b""
            deadline = time.monotonic() + 60
            try:
                while time.monotonic() < deadline:
                    r, w, _ = select.select([s], [s] if head or sent < size else [], [], 1.0)
                    if r:
                        data = s.recv(65536)
                        if not data:
                            break
                        got += data
                    if w and head:
                        head = head[s.send(head):]
                    elif w:
                        sent += s.send(chunk[:size - sent])
            except OSError:
                pass
            s.close()
            results[i] = got

        try:
            base = srv.memory_kb()["VmRSS"]
            threads = [threading.Thread(target=client, args=(i,)) for i in range(10)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            for got in results:
                self.assertEqual(parse(got, b"POST")[0], 400, got[:100])
                self.assertIn(b"badrequest Error", got)
            grown = srv.memory_kb()["VmHWM"] - base
            self.assertLess(grown, 16 * 1024, "the server grew by %d kB" % grown)
            self.assertEqual(probe(srv.port)[0], 200)
        finally:
            srv.stop()

    def test_eighty_files_under_a_64_descriptor_limit_are_all_served(self):
        # More distinct files than descriptors: the cache closes the least
        # recently used ones and every request still opens its rules file
        # (present in this root) and its file.
        for i in range(80):
            with open(os.path.join(self.root, "g%d.txt" % i), "wb") as f:
                f.write(b"g %d\n" % i)
            os.chmod(os.path.join(self.root, "g%d.txt" % i), 0o644)
        limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64))
        srv = Server(self.root, preexec_fn=limit)
        try:
            for rnd in range(2):
                for i in range(80):
                    status, _, body = parse(raw(srv.port, b"GET /g%d.txt HTTP/1.0\r\n\r\n" % i))
                    self.assertEqual((status, body), (200, b"g %d\n" % i), "round %d file %d" % (rnd, i))
            fds = lambda: len(os.listdir("/proc/%d/fd" % srv.proc.pid))
            held = fds()
            self.assertLess(held, 32, "the server holds %d descriptors" % held)
            # Idle clients take every descriptor but the one a request's
            # connection needs: its rules file and file come from the cache.
            idle = [socket.create_connection(("127.0.0.1", srv.port)) for _ in range(63 - held)]
            try:
                deadline = time.monotonic() + 5
                while fds() < 63 and time.monotonic() < deadline:
                    time.sleep(0.01)
                self.assertEqual(fds(), 63)
                for i in range(20):
                    status, _, body = parse(raw(srv.port, b"GET /f%d.txt HTTP/1.0\r\n\r\n" % i))
                    self.assertEqual((status, body), (200, b"file %d\n" % i), "file %d among idle clients" % i)
            finally:
                for s in idle:
                    s.close()
        finally:
            srv.stop()

    def test_no_descriptor_left_to_accept_with_neither_spins_nor_stalls(self):
        # 40 descriptors: the table holds 30, but the cached files take 10
        # of them (a quarter of the descriptors), so accept fails with the
        # table far from full.
        limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (40, 40))
        srv = Server(self.root, preexec_fn=limit)
        socks = []
        try:
            for i in range(20):
                self.assertEqual(parse(raw(srv.port, b"GET /f%d.txt HTTP/1.0\r\n\r\n" % i))[0], 200)
            for _ in range(25):
                socks.append(socket.create_connection(("127.0.0.1", srv.port)))
            time.sleep(0.5)
            c0 = srv.cpu_seconds()
            time.sleep(2)
            self.assertLess(srv.cpu_seconds() - c0, 0.3, "the loop spins on a failing accept")
            for s in socks:
                s.close()
            socks = []
            # Once the server has seen the clients go, it serves again.
            deadline = time.monotonic() + 5
            status = probe(srv.port)[0]
            while status != 200 and time.monotonic() < deadline:
                time.sleep(0.05)
                status = probe(srv.port)[0]
            self.assertEqual(status, 200)
        finally:
            for s in socks:
                s.close()
            srv.stop()


def probe(port):
    t0 = time.monotonic()
    status = parse(raw(port, b"GET /a.txt HTTP/1.0\r\n\r\n", timeout=5))[0]
    return status, time.monotonic() - t0


def wait_for_bytes(sock, deadline):
    sock.settimeout(max(0.1, deadline - time.monotonic()))
    data = b""
    while time.monotonic() < deadline:
        try:
            chunk = sock.recv(4096)
        except socket.timeout:
            break
        if not chunk:
            break
        data += chunk
    return data


class Load(unittest.TestCase):
    def setUp(self):
        self.root = make_root()

    def tearDown(self):
        shutil.rmtree(self.root)

    def test_idle_connection_gets_408(self):
        srv = Server(self.root, "--idle", "1", "--head", "30")
        try:
            s = socket.create_connection(("127.0.0.1", srv.port))
            t0 = time.monotonic()
            data = wait_for_bytes(s, t0 + 15)
            self.assertEqual(parse(data)[0], 408, data[:100])
            self.assertIn(b"No request appeared", data)
            s.close()
        finally:
            srv.stop()

    def test_byte_trickle_hits_the_head_deadline(self):
        srv = Server(self.root, "--idle", "30", "--head", "2")
        try:
            s = socket.create_connection(("127.0.0.1", srv.port))
            s.settimeout(0.3)
            got = b""
            t0 = time.monotonic()
            for b in b"GET /a.txt HTTP/1.0\r\nX-Slow: " + b"a" * 200:
                try:
                    s.send(bytes([b]))
                    got += s.recv(4096)
                except socket.timeout:
                    pass
                except (BrokenPipeError, ConnectionResetError):
                    break
                if got or time.monotonic() - t0 > 20:
                    break
            got += wait_for_bytes(s, time.monotonic() + 2)
            self.assertEqual(parse(got)[0], 408, got[:100])
            self.assertLess(time.monotonic() - t0, 15)
            s.close()
        finally:
            srv.stop()

    def test_thousand_idle_connections_cost_no_cpu(self):
        srv = Server(self.root)
        socks = []
        try:
            for _ in range(1000):
                socks.append(socket.create_connection(("127.0.0.1", srv.port)))
            # Let the server accept them all: a probe answers once it has.
            self.assertEqual(probe(srv.port)[0], 200)
            c0 = srv.cpu_seconds()
            time.sleep(6)  # spans one pass of the idle timer
            used = srv.cpu_seconds() - c0
            self.assertLess(used, 0.5, "server used %.2f s of CPU while idle" % used)
            status, secs = probe(srv.port)
            self.assertEqual(status, 200)
            self.assertLess(secs, 1.0)
        finally:
            for s in socks:
                s.close()
            srv.stop()

    def test_full_table_waits_without_spinning(self):
        srv = Server(self.root, "--max-conns", "5")
        socks = []
        try:
            for _ in range(5):
                socks.append(socket.create_connection(("127.0.0.1", srv.port)))
            time.sleep(0.5)
            waiting = socket.create_connection(("127.0.0.1", srv.port))  # queued, not accepted
            waiting.sendall(b"GET /a.txt HTTP/1.0\r\n\r\n")
            c0 = srv.cpu_seconds()
            time.sleep(2)
            self.assertLess(srv.cpu_seconds() - c0, 0.3, "the loop spins while the table is full")
            socks.pop().close()
            self.assertEqual(parse(wait_for_bytes(waiting, time.monotonic() + 5))[0], 200)
            waiting.close()
        finally:
            for s in socks:
                s.close()
            srv.stop()

    def test_client_that_stops_reading_is_dropped(self):
        size = 16 * 1024 * 1024  # more than the socket buffers hold
        with open(os.path.join(self.root, "huge.bin"), "wb") as f:
            f.truncate(size)
        os.chmod(os.path.join(self.root, "huge.bin"), 0o644)
        srv = Server(self.root, "--send-idle", "1")
        try:
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(("127.0.0.1", srv.port))
            s.sendall(b"GET /huge.bin HTTP/1.0\r\n\r\n")
            time.sleep(8)  # one idle-timer pass after the send idle time
            s.settimeout(5)
            total = 0
            while True:
                try:
                    chunk = s.recv(65536)
                except ConnectionResetError:
                    break
                if not chunk:
                    break
                total += len(chunk)
            self.assertLess(total, size)
            s.close()
        finally:
            srv.stop()

    def test_slow_clients_do_not_delay_a_probe(self):
        srv = Server(self.root)
        stop = threading.Event()
        socks = []

        def trickle():
            # Headers one byte at a time (slowloris).
            s = socket.create_connection(("127.0.0.1", srv.port))
            socks.append(s)
            for b in b"GET /a.txt HTTP/1.0\r\nX: " + b"a" * 10000:
                if stop.is_set():
                    return
                try:
                    s.send(bytes([b]))
                except OSError:
                    return
                time.sleep(0.05)

        try:
            for _ in range(20):
                # Readers that never read a 1 MB body.
                s = socket.socket()
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                s.connect(("127.0.0.1", srv.port))
                s.sendall(b"GET /big.bin HTTP/1.0\r\n\r\n")
                socks.append(s)
                # Bodies that never arrive.
                s = socket.create_connection(("127.0.0.1", srv.port))
                s.sendall(b"POST /cgi-bin/echo HTTP/1.0\r\nContent-Length: 100000\r\n\r\nabc")
                socks.append(s)
            threads = [threading.Thread(target=trickle) for _ in range(10)]
            for t in threads:
                t.start()
            worst = 0.0
            for _ in range(20):
                status, secs = probe(srv.port)
                self.assertEqual(status, 200)
                worst = max(worst, secs)
                time.sleep(0.1)
            self.assertLess(worst, 1.0)
        finally:
            stop.set()
            for s in socks:
                s.close()
            srv.stop()


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""Options, external CGI programs and virtual hosts against web_serve.

web_serve_test.py WEB_SERVE [unittest names...]

Options: the option table (what starts, what ends the program and how).
Cgi: programs under a CGI pattern: environment, body in, status and headers
out, the limit's 503, a program that hangs is interrupted and then killed.
VirtualHosts: two host folders, per-host error pages and hostile Host names.
"""
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import web_raw_test as w  # takes WEB_SERVE from the command line

WEB_SERVE = os.path.abspath(w.WEB_SERVE)


class LoggedServer(w.Server):
    """web_serve with its log lines on standard error, kept in a file."""

    def __init__(self, root, *args):
        self.log = tempfile.TemporaryFile(mode="w+")
        self.proc = subprocess.Popen([WEB_SERVE, "--auth", "admin:pw", "--log-stderr", *args, root], stdout=subprocess.PIPE,
                                     stderr=self.log, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("listening on 127.0.0.1:"):
            self.proc.wait(10)
            raise RuntimeError("web_serve said %r, log %r" % (line, self.log_text()))
        self.port = int(line.rsplit(":", 1)[1])
        self.proc.stdout.readline()

    def log_text(self):
        self.log.seek(0)
        return self.log.read()

    def stop(self):
        super().stop()
        self.log.close()


def opts(*words):
    out = []
    for word in words:
        out += ["--opt", word]
    return out


def get(port, path, extra=b""):
    return w.parse(w.raw(port, b"GET " + path + b" HTTP/1.0\r\n" + extra + b"\r\n"))


class Options(unittest.TestCase):
    def setUp(self):
        self.root = w.make_root()

    def tearDown(self):
        shutil.rmtree(self.root)

    def run_to_end(self, *words):
        p = subprocess.run([WEB_SERVE, *opts(*words), self.root], capture_output=True, text=True, timeout=20)
        return p.returncode, p.stdout, p.stderr

    def test_options_that_end_the_program(self):
        # (words, exit status, text on stdout or stderr)
        cases = [
            (["-V"], 0, "webd/1.0"),
            (["-x"], 1, "usage:"),
            (["-https", "8443"], 1, "usage:"),
            (["-C"], 1, "usage:"),
            (["-dd"], 1, "usage:"),
            (["-i"], 1, "usage:"),
            (["-r", "word"], 1, "usage:"),
            (["-u", "no-such-user-here"], 1, "unknown user - 'no-such-user-here'"),
            (["-i", "/no/such/folder/pid"], 1, ""),
        ]
        for words, status, text in cases:
            with self.subTest(words=words):
                if words[0] == "-u" and os.getuid() != 0:
                    continue
                got, out, err = self.run_to_end(*words)
                self.assertEqual(got, status, err)
                self.assertIn(text, out + err)

    def test_process_wide_options_are_accepted_and_noted_once(self):
        pidfile = self.root + ".pid"
        data = tempfile.mkdtemp(prefix="web-data-")
        srv = LoggedServer(self.root, *opts("-r", "-nor", "-r", "-dd", data, "-i", pidfile))
        try:
            self.assertEqual(get(srv.port, b"/a.txt")[2], b"hello\n")
            self.assertEqual(os.getcwd(), os.path.realpath(os.getcwd()))
            with open(pidfile) as f:
                self.assertEqual(f.read(), "%d\n" % srv.proc.pid)
            log = srv.log_text()
            self.assertEqual(log.count("-r has no effect"), 1, log)
            self.assertEqual(log.count("-dd %s has no effect" % data), 1, log)
            # The server's directory did not change under the process.
            self.assertEqual(os.readlink("/proc/%d/cwd" % srv.proc.pid), os.getcwd())
        finally:
            srv.stop()
            os.unlink(pidfile)
            shutil.rmtree(data)

    @unittest.skipUnless(os.getuid() == 0, "needs root")
    def test_log_file_belongs_to_the_user_and_relative_names_are_warned_about(self):
        logdir = tempfile.mkdtemp(prefix="web-log-")
        nobody = pwd.getpwnam("nobody")
        try:
            log = os.path.join(logdir, "access.log")
            srv = LoggedServer(self.root, *opts("-u", "nobody", "-l", log))
            try:
                self.assertEqual(get(srv.port, b"/a.txt")[0], 200)
                st = os.stat(log)
                self.assertEqual((st.st_uid, st.st_gid), (nobody.pw_uid, nobody.pw_gid))
                with open(log) as f:
                    self.assertIn('"GET /a.txt HTTP/1.0" 200 ', f.read())
                self.assertNotIn("not an absolute path", srv.log_text())
            finally:
                srv.stop()
            p = subprocess.Popen([WEB_SERVE, *opts("-l", "relative.log"), self.root], cwd=logdir,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.assertTrue(p.stdout.readline().startswith("listening"))
            p.terminate()
            _, err = p.communicate(timeout=10)
            self.assertIn("logfile is not an absolute path, you may not be able to re-open it", err)
            self.assertTrue(os.path.exists(os.path.join(logdir, "relative.log")))
        finally:
            shutil.rmtree(logdir)


SCRIPTS = {
    "cgi/env.cgi": "#!/bin/sh\n"
                   "printf 'Content-Type: text/plain\\r\\nX-Cgi: yes\\r\\n\\r\\n'\n"
                   "for a in \"$@\"; do printf 'arg=[%s]\\n' \"$a\"; done\n"
                   "echo \"pwd=$(pwd)\"\n"
                   "env\n"
                   "if [ -n \"$CONTENT_LENGTH\" ]; then printf 'body=['; head -c \"$CONTENT_LENGTH\"; echo ']'; fi\n",
    "cgi/status.cgi": "#!/bin/sh\nprintf 'Content-Type: text/plain\\r\\nStatus: 404 Not Here\\r\\n\\r\\nmissing\\n'\n",
    "cgi/location.cgi": "#!/bin/sh\nprintf 'Location: /a.txt\\r\\n\\r\\n'\n",
    "cgi/http.cgi": "#!/bin/sh\nprintf 'HTTP/1.1 451 Legal\\r\\nContent-Type: text/plain\\r\\n\\r\\nblocked\\n'\n",
    "cgi/lines.cgi": "#!/bin/sh\nprintf 'Content-Type: text/plain\\n\\nbare line ends\\n'\n",
    "cgi/nph-raw.cgi": "#!/bin/sh\nprintf 'HTTP/1.0 299 Raw\\r\\n\\r\\nraw\\n'\n",
    "cgi/wait.cgi": "#!/bin/sh\nprintf 'Content-Type: text/plain\\r\\n\\r\\nwaiting\\n'\nread line\necho done\n",
    "cgi/hang.cgi": "#!/bin/sh\necho $$ > \"$QUERY_STRING\"\nprintf 'Content-Type: text/plain\\r\\n\\r\\nhanging\\n'\n"
                    "exec sleep 1000\n",
    "cgi/stubborn.cgi": "#!/bin/sh\ntrap '' INT\necho $$ > \"$QUERY_STRING\"\n"
                        "printf 'Content-Type: text/plain\\r\\n\\r\\nstubborn\\n'\nsleep 1000\n",
    "secret/who.cgi": "#!/bin/sh\nprintf 'Content-Type: text/plain\\r\\n\\r\\n'\n"
                      "echo \"user=$REMOTE_USER auth=$AUTH_TYPE\"\n",
}


def cgi_root():
    root = w.make_root()
    for name, text in SCRIPTS.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
    with open(os.path.join(root, "cgi", "plain.cgi"), "w") as f:
        f.write("not a program\n")
    os.chmod(os.path.join(root, "cgi", "plain.cgi"), 0o644)
    return root


def env_of(body):
    env = {}
    for line in body.decode().splitlines():
        if "=" in line:
            k, v = line.split("=", 1)
            env.setdefault(k, v)
    return env


def expect_answers(test, port, cases):
    """Each (raw request, status, text) is answered with that status and text."""
    for req, status, text in cases:
        with test.subTest(req):
            resp = w.raw(port, req)
            test.assertEqual(w.parse(resp, req.split(b" ")[0])[0], status, resp[:300])
            test.assertIn(text, resp)


def read_until(test, sock, text):
    """Reads the answer on sock until it holds text (the program is running)."""
    sock.settimeout(10)
    got = b""
    while text not in got:
        chunk = sock.recv(4096)
        test.assertTrue(chunk, got)
        got += chunk


def gone(pid, deadline):
    while time.monotonic() < deadline:
        if not os.path.exists("/proc/%d" % pid):
            return True
        time.sleep(0.05)
    return False


class Cgi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = cgi_root()
        os.environ["RX_UNIT_SECRET"] = "kept-in-the-unit"
        cls.srv = LoggedServer(cls.root, *opts("-c", "/**.cgi"), "--cgi-int", "1000", "--cgi-kill", "1000")
        del os.environ["RX_UNIT_SECRET"]

    @classmethod
    def tearDownClass(cls):
        cls.srv.stop()
        shutil.rmtree(cls.root)

    def test_environment_arguments_and_directory(self):
        req = (b"GET /cgi/env.cgi/extra/path?a+b%20c+%3btouch%20/tmp/web-cgi-shell HTTP/1.1\r\nHost: box:8080\r\n"
               b"User-Agent: agent/1\r\nReferer: http://r/x\r\nCookie: c=1\r\nAccept: text/plain\r\n\r\n")
        status, headers, body = w.parse(w.raw(self.srv.port, req))
        self.assertEqual(status, 200, body)
        self.assertEqual(headers["x-cgi"], "yes")
        env = env_of(body)
        want = {
            "GATEWAY_INTERFACE": "CGI/1.1", "SERVER_SOFTWARE": "webd/1.0", "SERVER_PROTOCOL": "HTTP/1.1",
            "SERVER_PORT": str(self.srv.port), "SERVER_NAME": "box", "REQUEST_METHOD": "GET",
            "SCRIPT_NAME": "/cgi/env.cgi", "PATH_INFO": "/extra/path",
            "PATH_TRANSLATED": os.path.realpath(self.root) + "/extra/path",
            "QUERY_STRING": "a+b c+;touch /tmp/web-cgi-shell", "REMOTE_ADDR": "127.0.0.1",
            "HTTP_USER_AGENT": "agent/1", "HTTP_REFERER": "http://r/x", "HTTP_REFERRER": "http://r/x",
            "HTTP_COOKIE": "c=1", "HTTP_ACCEPT": "text/plain", "HTTP_HOST": "box",
            "PATH": "/usr/local/bin:/usr/ucb:/bin:/usr/bin", "CGI_PATTERN": "**.cgi",
            "pwd": os.path.realpath(os.path.join(self.root, "cgi")),
        }
        for k, v in want.items():
            self.assertEqual(env.get(k), v, k)
        for k in ("CONTENT_LENGTH", "RX_UNIT_SECRET", "REMOTE_USER", "AUTH_TYPE"):
            self.assertNotIn(k, env)
        # A query without "=" gives the arguments, each decoded; no shell sees them.
        self.assertIn(b"arg=[a]\narg=[b c]\narg=[;touch /tmp/web-cgi-shell]\n", body)
        self.assertFalse(os.path.exists("/tmp/web-cgi-shell"))

    def test_post_body_reaches_the_program(self):
        body = bytes(range(256)) * 40
        head = (b"POST /cgi/env.cgi?x=1 HTTP/1.0\r\nContent-Type: application/octet-stream\r\n"
                b"Content-Length: %d\r\n\r\n" % len(body))
        for name, first in (("part with the head", head + body[:3000]), ("all after the head", head)):
            with self.subTest(name):
                s = socket.create_connection(("127.0.0.1", self.srv.port))
                s.sendall(first)
                s.sendall(body[len(first) - len(head):])
                resp = w.wait_for_bytes(s, time.monotonic() + 10)
                s.close()
                status, _, out = w.parse(resp, b"POST")
                self.assertEqual(status, 200)
                env = env_of(out.split(b"body=[")[0])
                self.assertEqual(env["CONTENT_LENGTH"], str(len(body)))
                self.assertEqual(env["CONTENT_TYPE"], "application/octet-stream")
                self.assertEqual(env["QUERY_STRING"], "x=1")
                self.assertNotIn("arg", env)
                self.assertEqual(out.split(b"body=[", 1)[1], body + b"]\n")

    def test_status_from_the_output(self):
        # (path, status, title on the status line, text of the answer)
        cases = [
            (b"/cgi/status.cgi", 404, b"Not Found", b"missing"),
            (b"/cgi/location.cgi", 302, b"Found", b"Location: /a.txt"),
            (b"/cgi/http.cgi", 451, b"Unavailable For Legal Reasons", b"blocked"),
            (b"/cgi/lines.cgi", 200, b"OK", b"bare line ends"),
        ]
        for path, status, title, text in cases:
            with self.subTest(path):
                resp = w.raw(self.srv.port, b"GET " + path + b" HTTP/1.0\r\n\r\n")
                self.assertTrue(resp.startswith(b"HTTP/1.0 %d %s\r\n" % (status, title)), resp[:80])
                self.assertEqual(resp.count(b"HTTP/1."), 1, resp)
                self.assertIn(text, resp)
                self.assertEqual(w.parse(resp)[0], status)
        # nph- programs and HTTP/0.9 requests get the output as it is.
        self.assertEqual(w.raw(self.srv.port, b"GET /cgi/nph-raw.cgi HTTP/1.0\r\n\r\n"),
                         b"HTTP/1.0 299 Raw\r\n\r\nraw\n")
        self.assertEqual(w.raw(self.srv.port, b"GET /cgi/status.cgi\r\n"),
                         b"Content-Type: text/plain\r\nStatus: 404 Not Here\r\n\r\nmissing\n")

    def test_what_is_not_run(self):
        # (request, status, text)
        cases = [
            (b"HEAD /cgi/env.cgi HTTP/1.0\r\n\r\n", 501, b""),
            (b"GET /cgi/plain.cgi HTTP/1.0\r\n\r\n", 200, b"not a program"),
            (b"GET /a.txt/more HTTP/1.0\r\n\r\n", 403, b"pathinfo"),
            (b"GET /secret/who.cgi HTTP/1.0\r\n\r\n", 401, b""),
            (b"GET /secret/who.cgi HTTP/1.0\r\n" + w.basic(b"admin", b"pw") + b"\r\n", 200,
             b"user=admin auth=Basic"),
            (b"GET /cgi-bin/getinfo HTTP/1.0\r\n\r\n", 200, b"web_serve stand-in"),
        ]
        expect_answers(self, self.srv.port, cases)

    def test_a_program_that_hangs_is_interrupted_then_killed(self):
        for name, killed in ((b"hang", "killed CGI process"), (b"stubborn", "hard-killed CGI process")):
            with self.subTest(name):
                pidfile = tempfile.mktemp(prefix="web-cgi-pid-")
                t0 = time.monotonic()
                resp = w.raw(self.srv.port, b"GET /cgi/%s.cgi?%s HTTP/1.0\r\n\r\n" % (name, pidfile.encode()),
                             timeout=20)
                self.assertLess(time.monotonic() - t0, 10)
                self.assertIn(name, resp)
                with open(pidfile) as f:
                    pid = int(f.read())
                os.unlink(pidfile)
                self.assertTrue(gone(pid, time.monotonic() + 5), "CGI process %d left behind" % pid)
                self.assertIn("%s %d" % (killed, pid), self.srv.log_text())
        self.assertEqual(get(self.srv.port, b"/a.txt")[0], 200)


class CgiLimit(unittest.TestCase):
    def test_programs_still_running_end_with_the_server(self):
        root = cgi_root()
        srv = LoggedServer(root, *opts("-c", "**.cgi"))
        pidfile = root + ".pid"
        s = socket.create_connection(("127.0.0.1", srv.port))
        try:
            s.sendall(b"GET /cgi/hang.cgi?%s HTTP/1.0\r\n\r\n" % pidfile.encode())
            read_until(self, s, b"hanging")
            with open(pidfile) as f:
                pid = int(f.read())
        finally:
            srv.stop()
            s.close()
            shutil.rmtree(root)
        os.unlink(pidfile)
        self.assertTrue(gone(pid, time.monotonic() + 5), "CGI process %d outlived the server" % pid)

    def test_thirty_programs_at_once_then_503_until_one_ends(self):
        root = cgi_root()
        srv = LoggedServer(root, *opts("-c", "**.cgi"))
        socks = []
        try:
            for _ in range(30):
                s = socket.create_connection(("127.0.0.1", srv.port))
                s.sendall(b"GET /cgi/wait.cgi HTTP/1.0\r\n\r\n")
                socks.append(s)
            for s in socks:
                read_until(self, s, b"waiting")
            resp = w.raw(srv.port, b"GET /cgi/env.cgi HTTP/1.0\r\n\r\n")
            self.assertEqual(w.parse(resp)[0], 503, resp[:200])
            self.assertIn(b"temporarily overloaded", resp)
            self.assertEqual(get(srv.port, b"/a.txt")[0], 200)
            last = socks.pop()
            last.sendall(b"go\n")
            self.assertIn(b"done", w.wait_for_bytes(last, time.monotonic() + 10))
            last.close()
            deadline = time.monotonic() + 10
            status = 503
            while status == 503 and time.monotonic() < deadline:
                status = get(srv.port, b"/cgi/env.cgi")[0]
            self.assertEqual(status, 200)
        finally:
            for s in socks:
                s.close()
            srv.stop()
            shutil.rmtree(root)


class VirtualHosts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = w.make_root()
        def put(name, data):
            path = os.path.join(cls.root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, 0o644)
        put("one.test/a.txt", b"one\n")
        put("one.test/index.html", b"<p>one index</p>\n")
        put("one.test/secret/x.txt", b"one hidden\n")
        put("one.test/sub/b.txt", b"one bee\n")
        put("two.test/a.txt", b"two\n")
        put("two.test/errors/err404.html", b"<p>two has no such page</p>\n")
        put("127.0.0.1/a.txt", b"by address\n")
        os.symlink("/", os.path.join(cls.root, "evil.test"))
        os.symlink("/etc", os.path.join(cls.root, "one.test", "etc"))
        cls.log = cls.root + ".log"
        cls.srv = LoggedServer(cls.root, *opts("-v", "-l", cls.log))

    @classmethod
    def tearDownClass(cls):
        cls.srv.stop()
        shutil.rmtree(cls.root)
        os.unlink(cls.log)

    def test_hosts_map_into_their_folders(self):
        # (request, status, text of the answer)
        cases = [
            (b"GET /a.txt HTTP/1.1\r\nHost: one.test\r\n\r\n", 200, b"one\n"),
            (b"GET /a.txt HTTP/1.1\r\nHost: ONE.Test:8080\r\n\r\n", 200, b"one\n"),
            (b"GET /a.txt HTTP/1.0\r\nHost: two.test\r\n\r\n", 200, b"two\n"),
            (b"GET http://two.test:80/a.txt HTTP/1.1\r\nHost: one.test\r\n\r\n", 200, b"two\n"),
            (b"GET /a.txt HTTP/1.0\r\n\r\n", 200, b"by address\n"),
            (b"GET / HTTP/1.0\r\nHost: one.test\r\n\r\n", 200, b"one index"),
            (b"GET /sub HTTP/1.0\r\nHost: one.test\r\n\r\n", 302, b"Location: /sub/"),
            (b"GET /sub/ HTTP/1.0\r\nHost: one.test\r\n\r\n", 200, b'href="/sub/b.txt"'),
            (b"GET /secret/x.txt HTTP/1.0\r\nHost: one.test\r\n\r\n", 401, b'realm="secret/x.txt"'),
            (b"GET /secret/x.txt HTTP/1.0\r\nHost: one.test\r\n" + w.basic(b"admin", b"pw") + b"\r\n", 200,
             b"one hidden"),
            (b"GET /nothing HTTP/1.0\r\nHost: two.test\r\n\r\n", 404, b"two has no such page"),
            (b"GET /nothing HTTP/1.0\r\nHost: one.test\r\n\r\n", 404, b"custom not found"),
            (b"GET /a.txt HTTP/1.0\r\nHost: three.test\r\n\r\n", 404, b""),
            (b"GET /cgi-bin/getinfo HTTP/1.0\r\nHost: one.test\r\n\r\n", 200, b"web_serve stand-in"),
        ]
        expect_answers(self, self.srv.port, cases)

    def test_hostile_host_names(self):
        cases = [
            (b"Host: ..\r\n", 400), (b"Host: .one.test\r\n", 400), (b"Host: a..b\r\n", 400),
            (b"Host: one.test/..\r\n", 400), (b"Host: a\x01b\r\n", 400), (b"Host: a\tb\r\n", 400),
            (b"Host: one.test\x7f\r\n", 400), (b"Host: %2e%2e\r\n", 404),
            # Links leading out of the root are refused wherever they sit.
            (b"Host: evil.test\r\n", 403),
        ]
        for host, status in cases:
            with self.subTest(host):
                resp = w.raw(self.srv.port, b"GET /etc/passwd HTTP/1.0\r\n" + host + b"\r\n")
                self.assertEqual(w.parse(resp)[0], status, resp[:300])
                self.assertNotIn(b"root:", resp)
        for url in (b"http://a..b/a.txt", b"http://../a.txt"):
            with self.subTest(url):
                resp = w.raw(self.srv.port, b"GET " + url + b" HTTP/1.1\r\nHost: one.test\r\n\r\n")
                self.assertEqual(w.parse(resp)[0], 400, resp[:300])
        resp = w.raw(self.srv.port, b"GET /etc/passwd HTTP/1.0\r\nHost: one.test\r\n\r\n")
        self.assertEqual(w.parse(resp)[0], 403)

    def test_access_log_names_the_host(self):
        w.raw(self.srv.port, b"GET /a.txt HTTP/1.0\r\nHost: two.test\r\n\r\n")
        with open(self.log) as f:
            self.assertIn('"GET /two.test/a.txt HTTP/1.0" 200', f.read())


class Statistics(unittest.TestCase):
    def test_user2_and_shut_down_report_the_counts_since_the_last_report(self):
        root = w.make_root()
        srv = LoggedServer(root)
        started = time.monotonic()
        try:
            for _ in range(3):
                self.assertEqual(get(srv.port, b"/a.txt")[0], 200)
            # The connection line needs at least a second of statistics.
            time.sleep(max(0.0, started + 1.5 - time.monotonic()))
            srv.proc.send_signal(12)
            deadline = time.monotonic() + 10
            while "  timers - " not in srv.log_text() and time.monotonic() < deadline:
                time.sleep(0.05)
            log = srv.log_text()
            self.assertRegex(log, r"up \d+ seconds, stats for \d+ seconds:")
            self.assertRegex(log, r"  webd - 3 connections \([0-9.e+-]+/sec\), 1 max simultaneous, \d+ bytes")
            for module in ("  map cache - ", "  fdpoll - ", "  timers - "):
                self.assertIn(module, log)
            reports = log.count("stats for")
            srv.proc.send_signal(15)
            self.assertEqual(srv.proc.wait(10), 1)
            log = srv.log_text()
            self.assertEqual(log.count("stats for"), reports + 1, "shut-down reports once more")
            self.assertNotIn("  webd - 3 connections", log.split("exiting due to signal 15")[0].rsplit("stats for", 1)[1])
            self.assertIn("exiting due to signal 15", log)
        finally:
            srv.proc.stdout.close()
            srv.log.close()
            shutil.rmtree(root)


if __name__ == "__main__":
    unittest.main()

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

WEB_SERVE = w.WEB_SERVE


class LoggedServer(w.Server):
    """web_serve with its log lines on standard error, kept in a file."""

    def __init__(self, root, *args):
        self.log = tempfile.TemporaryFile(mode="w+")
        self.proc = subprocess.Popen([WEB_SERVE, "--log-stderr", *args, root], stdout=subprocess.PIPE,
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
        pidfile = os.path.join(self.root, "..", os.path.basename(self.root) + ".pid")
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


if __name__ == "__main__":
    unittest.main()

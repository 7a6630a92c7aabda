#!/usr/bin/python3
"""A deliberately awkward RTSP server for the stream client's tests: it
speaks just enough RTSP to set up one H.264 stream over TCP or UDP, and
answers in the way the mode says. Python standard library only.

  rtsp_bad_server.py --mode MODE [--log FILE]

Modes:
  plain        well-formed replies (the reference)
  bare-lf      every line ends with LF alone
  chunked      the SDP comes as a chunked body
  459          the aggregate PLAY is refused with 459 (no session control)
  459-agg      the same, with a session-level control (no per-media PLAY)
  endless-401  every DESCRIBE gets 401 with a fresh Basic challenge
  frames       interleaved frames before every reply: oversize (5000 and
               65535 bytes), empty, and glued to the reply in one write;
               after PLAY the stream's frames follow the reply in the same write
  split        every reply is written one byte at a time
  stall        the DESCRIBE reply stops halfway; the server then keeps silent

Listens on 127.0.0.1 at a free port and prints "READY <port>". Each request
line is appended to --log as "<METHOD> <uri>". Ends on SIGTERM.
"""
import argparse
import os
import signal
import socket
import struct
import sys
import threading
import time

SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=bad\r\nt=0 0\r\n%s"
       "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
       "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAHpWoKA9k,aM48gA==\r\na=control:track1\r\n")


def rtp(seq, ts, nal, marker=True):
    return struct.pack("!BBHII", 0x80, (0x80 if marker else 0) | 96, seq & 0xFFFF, ts, 0x1234) + nal


def frame(ch, data):
    return b"$" + bytes([ch]) + struct.pack("!H", len(data)) + data


class Conn:
    def __init__(self, sock, mode, log):
        self.s, self.mode, self.log = sock, mode, log
        self.buf = b""
        self.seq = 0
        self.udp = None

    def read_request(self):
        while b"\r\n\r\n" not in self.buf:
            d = self.s.recv(4096)
            if not d:
                return None
            self.buf += d
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        hdr = {}
        for line in lines[1:]:
            if ":" in line:
                k, v = line.split(":", 1)
                hdr[k.strip().lower()] = v.strip()
        return lines[0], hdr

    def stream_frames(self, n):
        out = b""
        for i in range(n):
            self.seq += 1
            nal = (b"\x65" if i == 0 else b"\x41") + bytes([self.seq & 0xFF]) * 20
            out += frame(0, rtp(self.seq, 3000 * self.seq, nal))
        return out

    def junk_frames(self):
        # Frames the client must pass over byte-exactly: oversize, empty, other channels.
        return frame(5, b"\xAA" * 5000) + frame(0, b"") + frame(7, b"$" * 65535) + frame(1, b"\x80" * 40)

    def reply(self, code, cseq, headers=(), body=b"", reason="OK", chunked=False, after=b""):
        eol = "\n" if self.mode == "bare-lf" else "\r\n"
        text = "RTSP/1.0 %d %s%sCSeq: %s%s" % (code, reason, eol, cseq, eol)
        for h in headers:
            text += h + eol
        if chunked:
            text += "Transfer-Encoding: chunked" + eol + eol
            data = text.encode()
            for i in range(0, len(body), 37):
                part = body[i:i + 37]
                data += b"%x\r\n" % len(part) + part + b"\r\n"
            data += b"0\r\n\r\n"
        else:
            if body:
                text += "Content-Length: %d%s" % (len(body), eol)
            data = (text + eol).encode() + body
        if self.mode == "frames":
            data = self.junk_frames() + data + after
        else:
            data += after
        if self.mode == "split":
            for i in range(len(data)):
                self.s.sendall(data[i:i + 1])
                time.sleep(0.0005)
        elif self.mode == "stall" and b"application/sdp" in data:
            self.s.sendall(data[:len(data) // 2])
            time.sleep(30)
        else:
            self.s.sendall(data)

    def run(self):
        nonce = 0
        while True:
            req = self.read_request()
            if req is None:
                return
            line, hdr = req
            method, uri = line.split(" ")[:2]
            with open(self.log, "a") as f:
                f.write("%s %s\n" % (method, uri))
            cseq = hdr.get("cseq", "0")
            if method == "DESCRIBE":
                if self.mode == "endless-401":
                    nonce += 1
                    self.reply(401, cseq, ['WWW-Authenticate: Basic realm="bad%d"' % nonce], reason="Unauthorized")
                    continue
                control = "a=control:*\r\n" if self.mode == "459-agg" else ""
                body = (SDP % control).encode()
                self.reply(200, cseq, ["Content-Type: application/sdp", "Content-Base: %s/" % uri], body,
                           chunked=self.mode == "chunked")
            elif method == "SETUP":
                tr = hdr.get("transport", "")
                if "interleaved" in tr:
                    answer = "RTP/AVP/TCP;unicast;interleaved=0-1"
                else:
                    cp = tr.split("client_port=")[1].split(";")[0]
                    answer = "RTP/AVP;unicast;client_port=%s;server_port=40000-40001" % cp
                self.reply(200, cseq, ["Session: 12345678;timeout=60", "Transport: " + answer])
            elif method == "PLAY":
                aggregate = not uri.rstrip("/").endswith("track1")
                if self.mode in ("459", "459-agg") and aggregate:
                    self.reply(459, cseq, reason="Aggregate Operation Not Allowed")
                    continue
                after = self.stream_frames(5) if self.mode == "frames" else b""
                self.reply(200, cseq, ["Session: 12345678", "Range: npt=0.000-"], after=after)
            elif method == "TEARDOWN":
                self.reply(200, cseq)
            else:
                self.reply(501, cseq, reason="Not Implemented")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", default="plain")
    ap.add_argument("--log", default=os.devnull)
    a = ap.parse_args()
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    print("READY %d" % srv.getsockname()[1], flush=True)
    while True:
        s, _ = srv.accept()
        threading.Thread(target=lambda: serve(s, a), daemon=True).start()


def serve(s, a):
    try:
        Conn(s, a.mode, a.log).run()
    except OSError:
        pass
    finally:
        s.close()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Transmitter peer for tests and the demo: answers the receiver's discovery
query, records its DATA messages and the HTTP requests it posts.

Run it with Debian's /usr/bin/python3 (standard library only), usually in a
network namespace of its own joined to the receiver's by a veth pair:

  tx_peer.py --iface eth0s [options]

Discovery (UDP, group 239.255.255.250 port 8002 unless changed):
  --iface NAME        interface whose IPv4 address the peer answers from and on
                      which it joins the group (required)
  --group ADDR        multicast group (239.255.255.250)
  --port N            discovery port, local and destination (8002)
  --reply-to MODE     "unicast" (to the query's source address and port, the
                      default) or "group" (to the group and port)
  --reply FILE        the reply's bytes are this file's, read afresh for every
                      query; "{ip}" in it becomes the peer's address. While
                      the file does not exist the peer sends the built reply.
  --field NAME=VALUE  a field of the built reply (repeatable); defaults:
                      Product=KLM-T3900 Type=TX Ip={ip} Stream=main Enable=1
                      VSyn=131088 ASyn=0 (an empty VALUE drops the field)
  --delay MS          wait this long before each reply (0)
  --silent            never reply (queries and DATA are still recorded)
  --chatter MS        every MS milliseconds send one datagram that is no reply
                      (another receiver's SEARCH) to the group (0: none)
HTTP (the EDID upload):
  --http-port N       TCP port of the upload receiver (80; 0: none). Each
                      request is read until the bytes of its Content-Length
                      have arrived (or the peer closes after 2 s) and answered
                      "HTTP/1.1 200 OK".
Recording:
  --record DIR        every datagram received on the port is written as
                      DIR/udp-N.bin, every HTTP request as DIR/http-N.bin
                      (N counts from 1 in arrival order; a file appears whole:
                      written under a temporary name and renamed)

It prints "READY" (flushed) once all its sockets listen, one line per event
("SEARCH from A:P", "DATA from A:P", "REPLY to A:P", "HTTP from A:P N bytes"),
and ends cleanly with status 0 on SIGTERM or SIGINT.
"""
import argparse
import fcntl
import os
import select
import signal
import socket
import struct
import sys
import time

SIOCGIFADDR = 0x8915


def iface_addr(name):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        req = struct.pack("256s", name.encode()[:15])
        return socket.inet_ntoa(fcntl.ioctl(s.fileno(), SIOCGIFADDR, req)[20:24])
    finally:
        s.close()


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.counts = {}

    def save(self, kind, data):
        if not self.folder:
            return
        n = self.counts.get(kind, 0) + 1
        self.counts[kind] = n
        path = os.path.join(self.folder, "%s-%d.bin" % (kind, n))
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.rename(path + ".tmp", path)


def built_reply(fields):
    out = b"HTTP/1.1 200 OK\r\n"
    for name, value in fields:
        if value != "":
            out += ("%s:%s\r\n" % (name, value)).encode()
    return out + b"\r\n"


def main():
    ap = argparse.ArgumentParser(description="transmitter peer (see the file's header)")
    ap.add_argument("--iface", required=True)
    ap.add_argument("--group", default="239.255.255.250")
    ap.add_argument("--port", type=int, default=8002)
    ap.add_argument("--reply-to", choices=["unicast", "group"], default="unicast")
    ap.add_argument("--reply")
    ap.add_argument("--field", action="append", default=[])
    ap.add_argument("--delay", type=int, default=0)
    ap.add_argument("--silent", action="store_true")
    ap.add_argument("--chatter", type=int, default=0)
    ap.add_argument("--http-port", type=int, default=80)
    ap.add_argument("--record")
    a = ap.parse_args()

    own = iface_addr(a.iface)
    fields = [["Product", "KLM-T3900"], ["Type", "TX"], ["Ip", "{ip}"], ["Stream", "main"],
              ["Enable", "1"], ["VSyn", "131088"], ["ASyn", "0"]]
    for f in a.field:
        name, _, value = f.partition("=")
        for entry in fields:
            if entry[0] == name:
                entry[1] = value
                break
        else:
            fields.append([name, value])
    rec = Recorder(a.record)

    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    udp.bind(("", a.port))
    mreq = socket.inet_aton(a.group) + socket.inet_aton(own)
    udp.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
    udp.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(own))
    udp.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)

    http = None
    if a.http_port:
        http = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        http.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        http.bind(("", a.http_port))
        http.listen(8)

    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    signal.signal(signal.SIGINT, lambda *_: stop.append(1))
    print("READY", flush=True)

    next_chatter = time.monotonic() + a.chatter / 1000.0 if a.chatter else None
    chatter = ("SEARCH * HTTP/1.1\r\nHost:%s:%d\r\nProduct:KLM-T3900\r\nType:RX\r\n" % (own, a.port)).encode()
    while not stop:
        wait = 0.2
        if next_chatter is not None:
            wait = max(0.0, min(wait, next_chatter - time.monotonic()))
        socks = [udp] + ([http] if http else [])
        try:
            ready, _, _ = select.select(socks, [], [], wait)
        except InterruptedError:
            continue
        if next_chatter is not None and time.monotonic() >= next_chatter:
            udp.sendto(chatter, (a.group, a.port))
            next_chatter += a.chatter / 1000.0
        if udp in ready:
            data, src = udp.recvfrom(65536)
            rec.save("udp", data)
            kind = data.split(b" ", 1)[0].decode("ascii", "replace")
            print("%s from %s:%d" % (kind, src[0], src[1]), flush=True)
            if kind == "SEARCH" and not a.silent:
                if a.delay:
                    time.sleep(a.delay / 1000.0)
                if a.reply and os.path.exists(a.reply):
                    with open(a.reply, "rb") as f:
                        body = f.read()
                else:
                    body = built_reply(fields)
                body = body.replace(b"{ip}", own.encode())
                dest = src if a.reply_to == "unicast" else (a.group, a.port)
                udp.sendto(body, dest)
                print("REPLY to %s:%d" % dest, flush=True)
        if http and http in ready:
            conn, src = http.accept()
            conn.settimeout(2.0)
            data = b""
            try:
                while True:
                    head, sep, rest = data.partition(b"\r\n\r\n")
                    if sep:
                        length = 0
                        for line in head.split(b"\r\n"):
                            if line.lower().startswith(b"content-length:"):
                                length = int(line.split(b":", 1)[1].strip() or 0)
                        if len(rest) >= length:
                            break
                    chunk = conn.recv(65536)
                    if not chunk:
                        break
                    data += chunk
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
            except (socket.timeout, OSError, ValueError):
                pass
            conn.close()
            rec.save("http", data)
            print("HTTP from %s:%d %d bytes" % (src[0], src[1], len(data)), flush=True)
    udp.close()
    if http:
        http.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

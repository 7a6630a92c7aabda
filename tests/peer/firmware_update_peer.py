#!/usr/bin/python3
"""A firmware update of the running receiver, end to end, with curl.

firmware_update_peer.py RECEIVER MKIMAGE

The receiver runs under a root made by scripts/mkroot (its flash: "/proc/mtd"
and the "/dev/mtdN" files) in a network namespace of its own. mkimage builds
a full image of some partitions; curl, in the same namespace, uploads it in
chunks to "cgi-bin/update_soc". The unit writes the enabled partitions and
the parameter block and reboots: on the host the program ends with its reboot
status. The partition files must then hold exactly what the image put there,
erased bytes everywhere else. Every process is ended by its pid and the
namespace deleted.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ns_receiver import NsReceiver  # noqa: E402

RECEIVER = os.path.abspath(sys.argv.pop(1))
MKIMAGE = os.path.abspath(sys.argv.pop(1))
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

EXIT_REBOOT = 99
HEAD_OFFSET = 0xFF0000
PARAM_LEN = 0x330
CHUNK = 0x40000  # bytes per request, well inside the server's 512 KB chunk buffer


def read_mtd(root):
    """(name, start, size) of each partition of the root's "/proc/mtd", in order."""
    parts, start = [], 0
    with open(os.path.join(root, "proc", "mtd")) as f:
        for line in f.read().splitlines()[1:]:
            _, size, _, name = line.split()
            parts.append((name.strip('"'), start, int(size, 16)))
            start += int(size, 16)
    return parts


class FirmwareUpdate(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("network namespaces need root")
        self.root = tempfile.mkdtemp(prefix="rx_fwup_peer_")
        self.unit = None
        subprocess.run([os.path.join(TOP, "scripts", "mkroot"), self.root], check=True)
        self.unit = NsReceiver("fwup_%d" % os.getpid(), self.root, RECEIVER)
        self.proc = self.unit.proc
        if not self.unit.wait_web():
            self.fail("the receiver's web server never answered:\n" + self.log_text())

    def tearDown(self):
        if self.unit is not None:
            self.unit.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def log_text(self):
        return self.unit.log_text()

    def curl(self, path, data=None):
        return self.unit.curl(path, data, max_time=20)

    def test_full_image_is_written_and_the_unit_reboots(self):
        parts = read_mtd(self.root)
        self.assertEqual([p[0] for p in parts],
                         ["u-boot", "kernel", "key_cust", "logo", "rootfs", "miservice", "customer"])
        self.assertEqual(sum(p[2] for p in parts), 0x1000000)
        by_name = {name: (start, size) for name, start, size in parts}
        # Data of some partitions; key_cust, rootfs and miservice stay disabled.
        rng = random.Random(7)
        data = {
            "u-boot": rng.randbytes(0x23456),
            "kernel": rng.randbytes(0x2F0001),
            "logo": rng.randbytes(0x1000),
            "customer": rng.randbytes(0x30000),
        }
        args = [MKIMAGE, os.path.join(self.root, "image.bin"), "-v", "2.3.4"]
        for name, blob in data.items():
            path = os.path.join(self.root, name + ".part")
            with open(path, "wb") as f:
                f.write(blob)
            args.append("%s=%s@0x%x" % (name, path, by_name[name][0]))
        subprocess.run(args, check=True)
        with open(os.path.join(self.root, "image.bin"), "rb") as f:
            image = f.read()
        self.assertEqual(len(image), 0x1000000)

        chunks = [image[off:off + CHUNK] for off in range(0, len(image), CHUNK)]
        for i, chunk in enumerate(chunks):
            last = i == len(chunks) - 1
            query = "cmd=hex(fe,ef,%x,%x,%x)" % (0x80 if last else 0, i >> 8, i & 0xFF)
            code, _ = self.curl("/cgi-bin/update_soc?" + query, chunk)
            if not last:
                self.assertEqual(code, 200, "chunk %d:\n%s" % (i, self.log_text()))
        # The last chunk writes the flash and reboots the unit: no answer.
        try:
            rc = self.proc.wait(60)
        except subprocess.TimeoutExpired:
            self.fail("the receiver did not reboot after the update:\n" + self.log_text())
        self.assertEqual(rc, EXIT_REBOOT, self.log_text())
        self.assertIn("### update end!", self.log_text())

        for n, (name, start, size) in enumerate(parts):
            want = bytearray(b"\xff" * size)
            if name in data:
                want[0:len(data[name])] = data[name]
            if start <= HEAD_OFFSET < start + size:
                at = HEAD_OFFSET - start
                want[at:at + PARAM_LEN] = image[HEAD_OFFSET:HEAD_OFFSET + PARAM_LEN]
            with open(os.path.join(self.root, "dev", "mtd%d" % n), "rb") as f:
                got = f.read()
            self.assertEqual(len(got), size, name)
            self.assertTrue(got == bytes(want), "%s: the partition file differs from the image" % name)


if __name__ == "__main__":
    unittest.main()

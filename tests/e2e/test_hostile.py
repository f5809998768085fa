"""Hostile input and faults: escape sequences in names, definitions and TAV;
FIFOs, sockets and devices; huge and changing trees; unreadable directories;
the terminal closed and Ctrl-C in the report."""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tavtest as t  # noqa: E402

JOB_HOST = os.path.join(os.path.dirname(__file__), "jobhost.py")
OWN_SEQUENCES = re.compile(rb"\x1b\[[0-9;]*[HmJ]|\x1b\[\?(?:7|25)[hl]")
HOSTILE = [b"clear\x1b[2J\x1b[3J.txt", b"title\x1b]0;pwned\x07", b"clip\x1b]52;c;ZXZpbA==\x07", b"new\nline",
           b"bad\xff\xfe\xc0utf8", b"n" * 255, b"csi\x9b31m", b"del\x7f\x08\x08"]


def raw_controls(raw):
    """The control bytes of the output that are not tav's own sequences."""
    rest = OWN_SEQUENCES.sub(b"", raw).replace(b"\r", b"").replace(b"\n", b"")
    text = rest.decode("utf-8")  # it must be UTF-8 throughout
    return [c for c in text if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F]


class HostileInputTest(unittest.TestCase):
    def setUp(self):
        self.root = t.make_root()
        self.evil = os.path.join(self.root, "evil")
        os.makedirs(self.evil)
        for name in HOSTILE:
            with open(os.path.join(self.evil.encode(), name), "wb") as f:
                f.write(b"x")
        self.tav = os.path.join(self.root, "tav\x1b]0;title\x07")
        t.write(os.path.join(self.tav, "extfile.inf"), b"TXT: \x1b[2J\x1b]52;c;AAAA\x07evil \xe2\x80\xae\r\n")
        t.write(os.path.join(self.evil, "plain.txt"), "p")

    def tearDown(self):
        t.remove_root(self.root)

    @unittest.skipUnless(t.have_pyte(), "python3-pyte is not installed")
    def test_no_hostile_byte_reaches_the_terminal(self):
        for args, env in (([self.evil], {}), ([os.path.join(self.evil, "plain.txt")], {"TAV": self.tav + "/"}),
                          ([os.path.join(self.evil, "plain.txt")], {"TAV": self.tav})):
            term = t.Terminal([t.BINARY] + args, env=t.environment(TERM="xterm", **env))
            self.assertTrue(term.wait_for(lambda x: x.shows("Volume label")), term.raw[-300:])
            term.send(b"x")
            self.assertEqual(term.finish(), 0)
            self.assertEqual(raw_controls(term.raw), [], args)
            self.assertNotIn(b"\x1b]", term.raw)

    def test_plain_output_carries_no_control_byte_either(self):
        result = t.run_plain([os.path.join(self.evil, "plain.txt")], env=t.environment(TAV=self.tav + "/"))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(raw_controls(result.stdout), [])
        # ESC is a blank to the line rules, so the first one is trimmed away.
        self.assertIn("   Definition : [2J\u2190]52;c;AAAA\u2022evil ?.", result.stdout.decode())

    def test_fifos_sockets_and_devices_never_hang(self):
        special = os.path.join(self.root, "special")
        os.makedirs(special)
        os.mkfifo(os.path.join(special, "fifo"))
        server = socket.socket(socket.AF_UNIX)
        server.bind(os.path.join(special, "sock"))
        for target in ("fifo", "sock"):
            result = t.run_plain([os.path.join(special, target)], timeout=20)
            self.assertEqual(result.returncode, 0)
            self.assertIn(b"   Attributes : System;", result.stdout)
        result = t.run_plain(["/dev/null"], timeout=60)
        self.assertEqual(result.returncode, 0)
        sockets = [server]
        for kind in ("fifo", "sock", "zero"):
            info = os.path.join(self.root, "info-" + kind)
            os.makedirs(info)
            inf = os.path.join(info, "extfile.inf")
            if kind == "fifo":
                os.mkfifo(inf)
            elif kind == "sock":
                sockets.append(socket.socket(socket.AF_UNIX))
                sockets[-1].bind(inf)
            else:
                os.symlink("/dev/zero", inf)
            result = t.run_plain([os.path.join(self.evil, "plain.txt")], env=t.environment(TAV=info + "/"), timeout=20)
            self.assertIn("   Definition : (Cannot open %s\\extfile.inf)." % t.dos_path(info, upper=False),
                          result.stdout.decode(), kind)
        for s in sockets:
            s.close()

    def test_kernel_state_is_never_read_as_the_information_file(self):
        # "Regular" files of proc and sysfs: reading /proc/kmsg would consume
        # the kernel's log, /proc/self/pagemap yields 256 GiB.
        kernel = ["/proc/self/pagemap", "/proc/self/status", "/sys/kernel/uevent_seqnum"]
        if os.geteuid() == 0:
            kernel.append("/proc/kmsg")
        for n, target in enumerate(k for k in kernel if os.path.exists(k)):
            info = os.path.join(self.root, "kernel%d" % n)
            os.makedirs(info)
            os.symlink(target, os.path.join(info, "extfile.inf"))
            result = t.run_plain([os.path.join(self.evil, "plain.txt")], env=t.environment(TAV=info + "/"), timeout=20)
            self.assertIn("   Definition : (Cannot open %s\\extfile.inf)." % t.dos_path(info, upper=False),
                          result.stdout.decode(), target)

    def test_ctrl_c_stops_the_reading_of_a_huge_information_file(self):
        info = os.path.join(self.root, "huge")
        os.makedirs(info)
        with open(os.path.join(info, "extfile.inf"), "wb") as f:
            f.truncate(1 << 43)  # 8 TiB of blanks, sparse: hours of reading
        process = subprocess.Popen([t.BINARY, os.path.join(self.evil, "plain.txt")], env=t.environment(TAV=info + "/"),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        def reading():
            try:
                return any(os.readlink("/proc/%d/fd/%s" % (process.pid, fd)).endswith("extfile.inf")
                           for fd in os.listdir("/proc/%d/fd" % process.pid))
            except OSError:
                return False

        end = time.time() + 60
        while time.time() < end and not reading():
            time.sleep(0.01)
        process.send_signal(signal.SIGINT)
        try:
            out, _ = process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail("Ctrl-C did not stop the reading")
        self.assertEqual(process.returncode, 255)
        self.assertTrue(out.endswith(b"^C\n"), out[-100:])

    def test_a_tz_that_names_no_zone_file_is_utc(self):
        target = os.path.join(self.root, "summer.txt")
        t.write(target, "s", mtime=1625140800)  # 1 July 2021, 12:00 UTC
        zones = os.path.join(self.root, "zones")
        os.makedirs(zones)
        os.mkfifo(os.path.join(zones, "fifo"))
        fifo = os.path.join(zones, "fifo")
        cases = [({"TZ": fifo}, "12:0:0"), ({"TZ": ":" + fifo}, "12:0:0"), ({"TZ": "fifo", "TZDIR": zones}, "12:0:0"),
                 ({"TZ": zones}, "12:0:0"), ({"TZ": "CET-1CEST,M3.5.0,M10.5.0/3"}, "14:0:0")]
        if os.path.isfile("/usr/share/zoneinfo/Europe/Berlin"):
            cases.append(({"TZ": "Europe/Berlin"}, "14:0:0"))
        for env, shown in cases:
            try:
                result = t.run_plain([target], env=t.environment(**env), timeout=20)
            except subprocess.TimeoutExpired:
                self.fail("hangs with %s" % env)
            self.assertEqual(result.returncode, 0, env)
            self.assertIn("   Date/Time : Jule, 1, 2021; %s." % shown, result.stdout.decode(), env)

    def test_a_directory_of_100000_entries(self):
        big = os.path.join(self.root, "big")
        os.makedirs(big)
        for i in range(100000):
            os.close(os.open(os.path.join(big, "a rather long file name number %06d.text" % i), os.O_CREAT | os.O_WRONLY))
        result = t.run_plain([big], timeout=120)
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"   Files : 100000;", result.stdout)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv to run as another user")
    def test_unreadable_directories_are_skipped(self):
        tree = os.path.join(self.root, "tree")
        t.write(os.path.join(tree, "open", "a"), "a")
        t.write(os.path.join(tree, "closed", "b"), "b")
        t.write(os.path.join(tree, "closed", "inner", "c"), "c")
        os.chmod(os.path.join(tree, "closed"), 0o300)
        result = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", t.BINARY, tree],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                env=t.environment(), timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"   Sub-directories : 2.", result.stdout)
        self.assertIn(b"   Files : 1;", result.stdout)

    def test_a_tree_that_changes_during_the_walk(self):
        tree = os.path.join(self.root, "moving")
        for d in range(50):
            for f in range(100):
                t.write(os.path.join(tree, "d%02d" % d, "f%03d" % f), "x")
        outside = os.path.join(self.root, "outside")
        t.write(os.path.join(outside, "secret"), "s" * 1000000)
        stop = threading.Event()

        def churn():
            n = 0
            while not stop.is_set():
                d = os.path.join(tree, "d%02d" % (n % 50))
                n += 1
                try:
                    shutil.rmtree(d)
                    os.symlink(outside, d)  # a directory swapped for a link out of the tree
                    os.unlink(d)
                    os.makedirs(d)
                    for f in range(20):
                        t.write(os.path.join(d, "f%03d" % f), "y")
                except OSError:
                    pass

        worker = threading.Thread(target=churn)
        worker.start()
        try:
            for _ in range(8):
                result = t.run_plain([tree], timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(b"Volume label", result.stdout)
                self.assertNotIn(b"1000000 bytes", result.stdout)
        finally:
            stop.set()
            worker.join()


@unittest.skipUnless(t.have_pyte(), "python3-pyte is not installed")
class FaultTest(unittest.TestCase):
    def setUp(self):
        self.root = t.make_root()
        self.file = os.path.join(self.root, "f.txt")
        t.write(self.file, "f")

    def tearDown(self):
        t.remove_root(self.root)

    def test_the_terminal_closed_mid_run_ends_tav(self):
        term = t.Terminal(["/usr/bin/python3", JOB_HOST, t.BINARY, self.file], env=t.environment(TERM="xterm"))
        self.assertTrue(term.wait_for(lambda x: x.shows("Volume label")))
        pid = int(term.raw.split(b"JOB ")[1].split()[0])
        os.close(term.master)
        end = time.time() + 10
        while time.time() < end:
            try:
                with open("/proc/%d/stat" % pid) as f:
                    if f.read().split(")")[1].split()[0] == "Z":
                        break
            except OSError:
                break
            time.sleep(0.05)
        else:
            os.kill(pid, signal.SIGKILL)
            self.fail("tav is still running after its terminal closed")
        term.process.wait(timeout=10)

    def test_ctrl_c_in_the_report(self):
        info = os.path.join(self.root, "info")
        os.makedirs(info)
        with open(os.path.join(info, "extfile.inf"), "wb") as f:
            f.truncate(1 << 30)  # a gigabyte of blanks, sparse: a slow lookup
        term = t.Terminal(["/usr/bin/python3", JOB_HOST, t.BINARY, self.file],
                          env=t.environment(TERM="xterm", TAV=info + "/"))
        self.assertTrue(term.wait_for(lambda x: b"JOB " in x.raw))
        pid = int(term.raw.split(b"JOB ")[1].split()[0])

        def reading_the_file(_):
            try:
                return any(os.readlink("/proc/%d/fd/%s" % (pid, fd)).endswith("extfile.inf")
                           for fd in os.listdir("/proc/%d/fd" % pid))
            except OSError:
                return False

        self.assertTrue(term.wait_for(reading_the_file, timeout=60))  # the report waits on the lookup
        os.kill(pid, signal.SIGINT)
        term.wait_for(lambda x: b"MODES" in x.raw, timeout=60)
        term.finish()
        self.assertIn(b"MODES SAME rc=255", term.raw)
        self.assertEqual(term.row(8), "   Definition : ^C")
        self.assertFalse(term.screen.cursor.hidden)


class ParallelBreakTest(unittest.TestCase):
    """Ctrl-C while workers name directories wider than the namer's break interval: only the
    walk's own thread checks for the break and ends the program (run under ThreadSanitizer by CI)."""

    def test_ctrl_c_during_a_parallel_walk_of_wide_directories(self):
        root = t.make_root()
        self.addCleanup(t.remove_root, root)
        for d in range(8):
            top = os.path.join(root, "tree", "d%d" % d)
            os.makedirs(top)
            for f in range(5000):
                os.close(os.open(os.path.join(top, "a long name of file %05d.txt" % f), os.O_CREAT | os.O_WRONLY))
        for delay in (0.05, 0.2):
            with self.subTest(delay=delay):
                process = subprocess.Popen([t.BINARY, os.path.join(root, "tree")], env=t.environment(TAV_WORKERS="4"),
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
                time.sleep(delay)
                process.send_signal(signal.SIGINT)
                out, err = process.communicate(timeout=120)
                self.assertNotIn(b"ThreadSanitizer", err, err.decode(errors="replace")[:2000])
                if process.returncode == 0:
                    continue  # the walk was over before the break came
                self.assertEqual(process.returncode, 255, err)
                self.assertTrue(out.endswith(b"^C\n"), out[-200:])


if __name__ == "__main__":
    t.main()

"""The report in a real 80 x 25 terminal: colours, glyphs, cursor, keys, Ctrl-C,
signals, and the terminal given back as it was."""
import fcntl
import os
import re
import shutil
import resource
import signal
import struct
import sys
import termios
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tavtest as t  # noqa: E402

JOB_HOST = os.path.join(os.path.dirname(__file__), "jobhost.py")


@unittest.skipUnless(t.have_pyte(), "python3-pyte is not installed")
class TerminalTest(unittest.TestCase):
    def setUp(self):
        self.root = t.make_root()
        self.file = os.path.join(self.root, "docs", "letter.txt")
        t.write(self.file, b"x" * 2048, 889870064)
        t.write(os.path.join(self.root, "docs", "other.bin"), b"y" * 100)

    def tearDown(self):
        t.remove_root(self.root)

    def start(self, args, columns=80, rows=25, **env):
        return t.Terminal([t.BINARY] + args, env=t.environment(TERM="xterm", **env), columns=columns, rows=rows)

    def start_job(self, args, **env):
        """tav as a foreground job, as a shell runs it; the host compares the
        terminal modes before and after and prints the exit code."""
        return t.Terminal(["/usr/bin/python3", JOB_HOST, t.BINARY] + args, env=t.environment(TERM="xterm", **env))

    def job_pid(self, term):
        self.assertTrue(term.wait_for(lambda x: b"JOB " in x.raw))
        return int(term.raw.split(b"JOB ")[1].split()[0])

    def report_shown(self, term):
        return term.shows("Volume label")

    def test_report_colours_glyphs_and_rows(self):
        term = self.start([self.file])
        self.assertTrue(term.wait_for(self.report_shown), term.raw[-500:])
        self.assertTrue(term.screen.cursor.hidden)
        self.assertEqual(term.row(1), " Quorbitex tool" + " " * 53 + "Version 1.2")
        for c in range(1, 81):
            self.assertEqual(t.colour_of(term.cell(c, 1)), 0x30, c)
            self.assertEqual(t.colour_of(term.cell(c, 2)), 0x1F, c)
            self.assertEqual(t.colour_of(term.cell(c, 25)), 0x33 if c == 80 else 0x30, c)
            self.assertEqual(t.colour_of(term.cell(c, 24)), 0x1F, c)
        self.assertEqual(term.row(25), " Vorantel SoftWare")
        self.assertEqual(term.cell(2, 3).data, "\u25a0")
        rows = {3: (" File : ", 0x1B), 9: (" Directory : ", 0x1A), 17: (" Drive : ", 0x1D), 23: (" Volume label : ", 0x1C)}
        for row, (title, colour) in rows.items():
            self.assertTrue(term.row(row).startswith(" \u25a0" + title), term.row(row))
            self.assertEqual(t.colour_of(term.cell(1, row)), 0x1F)
            self.assertEqual(t.colour_of(term.cell(2, row)), 0x1F)
            self.assertEqual(t.colour_of(term.cell(3, row)), colour)
            self.assertEqual(t.colour_of(term.cell(2 + len(title) + 1, row)), 0x1E)
        labels = ["   Size : ", "   Attributes : ", "   Date/Time : ", "   Percent to directory : ", "   Definition : "]
        for row, label in enumerate(labels, start=4):
            self.assertTrue(term.row(row).startswith(label), term.row(row))
            self.assertEqual(t.colour_of(term.cell(len(label), row)), 0x1F)
            self.assertEqual(t.colour_of(term.cell(len(label) + 1, row)), 0x1E)
        self.assertTrue(term.row(22).startswith("   Bytes per sector : "))
        self.assertEqual(term.row(24), "")
        term.send(b"x")
        self.assertEqual(term.finish(), 0)
        self.assertEqual(term.row(1), "Quorbitex tool, Version 1.2, by Vorantel SoftWare.")
        self.assertEqual(t.colour_of(term.cell(1, 1)), 0x07)
        self.assertTrue(all(term.row(r) == "" for r in range(2, 26)))
        self.assertFalse(term.screen.cursor.hidden)
        self.assertEqual((term.screen.cursor.y, term.screen.cursor.x), (1, 0))
        self.assertTrue(term.raw.endswith(b"\x1b[0m\x1b[?7h\x1b[?25h"), term.raw[-40:])

    def test_usage_and_missing_target_send_no_escape_sequence(self):
        term = self.start([])
        self.assertEqual(term.finish(), 0)
        self.assertEqual(term.raw.replace(b"\r\r\n", b"\r\n"), b"Vorantel Quorbitex.\r\nUSAGE : TAV <filename>\r\n")
        term = self.start(["nothere.txt"])
        self.assertEqual(term.finish(), 1)
        self.assertEqual(term.raw.replace(b"\r\r\n", b"\r\n"), b"File (NOTHERE.TXT) does not exist.\r\n")

    def test_a_key_typed_ahead_ends_the_wait_at_once(self):
        term = self.start([self.file])
        term.send(b"k")  # before the report is even drawn
        self.assertEqual(term.finish(timeout=20), 0)
        self.assertEqual(term.row(1), "Quorbitex tool, Version 1.2, by Vorantel SoftWare.")

    def test_an_arrow_key_is_one_key_and_leaves_nothing_behind(self):
        script = '"$TAV" "$1"; stty -icanon min 0 time 3; dd bs=64 count=1 2>/dev/null | od -An -c; echo LEFT-END'
        term = t.Terminal(["/bin/sh", "-c", script, "sh", self.file], env=dict(t.environment(TERM="xterm"), TAV=t.BINARY))
        self.assertTrue(term.wait_for(self.report_shown))
        term.send(b"\x1b[A")
        term.finish()
        tail = term.raw.split(b"Vorantel SoftWare.")[-1]
        self.assertIn(b"LEFT-END", tail)
        self.assertNotIn(b"033", tail)
        self.assertNotIn(b"[", tail.replace(b"\x1b[", b""))

    def test_ctrl_c_while_waiting_gives_caret_c_and_255(self):
        term = self.start_job([self.file])
        self.assertTrue(term.wait_for(self.report_shown))
        term.send(b"\x03")
        term.finish()
        self.assertIn(b"MODES SAME rc=255", term.raw)
        self.assertTrue(term.shows("^C"))
        self.assertFalse(term.screen.cursor.hidden)
        self.assertIn(b"\x1b[?7h", term.raw)

    def test_ctrl_c_during_the_walk_stops_it(self):
        # The walked tree is served by the test, which holds the listing of one of its
        # directories until the interrupt has been sent: the walk cannot end before it.
        why = t.why_no_mounts() or (None if os.path.exists("/dev/fuse") else "no /dev/fuse")
        if why:
            self.skipTest(why)
        try:
            server = t.FuseServer(os.path.join(self.root, "fuse"))
        except OSError as e:
            self.skipTest("cannot mount FUSE here: %s" % e)
        held = 100
        server.TREE[server.SUB]["deeper"] = held
        server.TREE[held] = {}
        reached, released = threading.Event(), threading.Event()

        def hold(node):
            if node == held:
                reached.set()
                released.wait(20)
        server.on_readdir = hold
        try:
            # Two threads read ahead of the walk, which may be the one held.
            term = self.start_job([os.path.join(server.point, "sub", "f.txt")], TAV_WORKERS="2")
            pid = self.job_pid(term)
            self.assertTrue(reached.wait(20))
            os.kill(pid, signal.SIGINT)
            term.pump(0.2)
            released.set()
            term.finish()
        finally:
            released.set()
            server.close()
        self.assertIn(b"MODES SAME rc=255", term.raw)
        self.assertEqual(term.row(1), "Count directory length :")
        self.assertIn("^C", term.row(2) + term.row(3))  # at the cursor, wherever the walk had put it
        self.assertFalse(term.screen.cursor.hidden)

    def test_sigterm_gives_the_terminal_back(self):
        term = self.start_job([self.file])
        pid = self.job_pid(term)
        self.assertTrue(term.wait_for(self.report_shown))
        os.kill(pid, signal.SIGTERM)
        term.finish()
        self.assertIn(b"MODES SAME rc=-15", term.raw)  # ended by the signal itself
        self.assertFalse(term.screen.cursor.hidden)

    def test_every_ending_signal_gives_the_terminal_back(self):
        # Ctrl-\, an abort, faults, and a fault's signal sent from outside.
        resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))
        for sig in (signal.SIGQUIT, signal.SIGABRT, signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL):
            term = self.start_job([self.file])
            pid = self.job_pid(term)
            self.assertTrue(term.wait_for(self.report_shown))
            shown = len(term.raw)
            os.kill(pid, sig)
            term.finish()
            self.assertIn(b"MODES SAME rc=%d" % -sig, term.raw, sig)
            self.assertIn(b"\x1b[0m\x1b[?7h\x1b[?25h", term.raw[shown:], sig)
            self.assertFalse(term.screen.cursor.hidden, sig)

    def test_a_job_killed_while_stopped_ends(self):
        # Ctrl-Z, then `kill %1`: the signals arrive while the job is in the
        # background, and giving the terminal back must not stop it again.
        term = t.Terminal(["/usr/bin/python3", JOB_HOST, "--kill-when-stopped", t.BINARY, self.file],
                          env=t.environment(TERM="xterm"))
        self.job_pid(term)
        self.assertTrue(term.wait_for(self.report_shown))
        term.send(b"\x1a")
        self.assertTrue(term.wait_for(lambda x: b"MODES" in x.raw, timeout=20), term.raw[-300:])
        term.finish()
        self.assertNotIn(b"STOPPED AGAIN", term.raw)
        self.assertIn(b"MODES SAME rc=-15", term.raw)
        self.assertFalse(term.screen.cursor.hidden)

    def test_stop_and_continue_repaints(self):
        term = self.start_job([self.file])
        pid = self.job_pid(term)
        self.assertTrue(term.wait_for(self.report_shown))
        term.send(b"\x1a")  # Ctrl-Z
        self.assertTrue(term.wait_for(lambda x: b"STOPPED" in x.raw))
        self.assertIn(b"\x1b[0m\x1b[?7h\x1b[?25h", term.raw)
        self.assertFalse(term.screen.cursor.hidden)
        before = len(term.raw)
        os.killpg(pid, signal.SIGCONT)
        self.assertTrue(term.wait_for(lambda x: b"Quorbitex tool" in x.raw[before:]))
        self.assertTrue(term.screen.cursor.hidden)
        term.send(b"q")
        term.finish()
        self.assertIn(b"MODES SAME rc=0", term.raw)

    def test_a_resize_repaints_and_a_small_terminal_is_clipped(self):
        term = self.start([self.file], columns=40, rows=10)
        self.assertTrue(term.wait_for(lambda x: x.shows("Quorbitex")))
        term.pump(0.3)
        self.assertEqual(term.row(1), " Quorbitex tool")
        self.assertEqual(len(term.row(3)), 40)
        self.assertEqual(term.row(3)[:9], " \u25a0 File :")
        fcntl.ioctl(term.master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        term.screen.resize(25, 80)
        self.assertTrue(term.wait_for(self.report_shown))
        self.assertEqual(term.row(25), " Vorantel SoftWare")
        term.send(b"\r")
        self.assertEqual(term.finish(), 0)

    def test_no_color_sends_no_colour_and_shows_the_bars_in_reverse_video(self):
        term = self.start([self.file], NO_COLOR="1")
        self.assertTrue(term.wait_for(self.report_shown))
        term.pump(0.2)
        # The bars' cells have a cyan background, the report's a blue one.
        for c in range(1, 81):
            for row in (1, 25):
                self.assertTrue(term.cell(c, row).reverse, (c, row))
            for row in range(2, 25):
                self.assertFalse(term.cell(c, row).reverse, (c, row))
        self.assertEqual(term.row(1), " Quorbitex tool" + " " * 53 + "Version 1.2")
        self.assertTrue(term.row(3).startswith(" \u25a0 File : "))
        term.send(b" ")
        self.assertEqual(term.finish(), 0)
        self.assertFalse(any(term.cell(c, 1).reverse for c in range(1, 81)))  # the closing screen
        self.assertNotIn(b"\x1b[0;", term.raw)
        colour_codes = set(range(30, 50)) | set(range(90, 98)) | set(range(100, 108))
        colours = []
        for sequence in term.raw.split(b"\x1b[")[1:]:
            parameters = sequence[:len(sequence) - len(sequence.lstrip(b"0123456789;:"))]
            if sequence[len(parameters):len(parameters) + 1] != b"m":
                continue
            codes = [int(p.split(b":")[0] or b"0") for p in parameters.split(b";")]
            if colour_codes.intersection(codes):
                colours.append(b"\x1b[" + parameters + b"m")
        self.assertEqual(colours, [])

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_every_paint_of_a_walk_shows_only_names_that_exist(self):
        # Names of 5 to 9 characters in turn, so that a name written over a
        # longer one and painted before the clear shows a name that does not
        # exist ("F0004" over "F0003.DOC" reads "F0004.DOC").
        top = os.path.join(self.root, "walk")
        target = os.path.join(top, "top.txt")
        t.write(target, "x")
        shown = {""}
        for d in range(8):
            directory = os.path.join(top, "d%d" % d)
            os.makedirs(directory)
            for i in range(400):
                name = "f%04d" % i + ["", ".d", ".do", ".doc"][i % 4]
                os.close(os.open(os.path.join(directory, name), os.O_CREAT | os.O_WRONLY))
                shown.add(t.dos_path(os.path.join(directory, name))[:79])
        shown.add(t.dos_path(target)[:79])
        log = os.path.join(self.root, "writes.strace")
        # -f: the walk runs on a thread of its own.
        # One thread reading: the walk of a few thousand files is then slow
        # enough to be painted several times.
        term = t.Terminal(["strace", "-f", "-qq", "-xx", "-s", "1000000", "-e", "trace=write", "-o", log, t.BINARY, target],
                          env=t.environment(TERM="xterm", TAV_WORKERS="0"))
        self.assertTrue(term.wait_for(self.report_shown, timeout=120), term.raw[-300:])
        term.send(b"x")
        self.assertEqual(term.finish(timeout=60), 0)
        # One paint is one write, or the writes that finish what a short
        # write left.
        paints, left = [], 0
        with open(log) as f:
            for call in t.joined_calls(f):
                m = re.match(r'(?:\d+ +)?write\(1, "((?:\\x[0-9a-f]{2})*)", (\d+)\) = (-?\d+|\?)', call)
                if not m:
                    continue
                written = int(m.group(3)) if m.group(3).lstrip("-").isdigit() else 0
                data = bytes.fromhex(m.group(1).replace("\\x", ""))[:max(written, 0)]
                if left > 0:
                    paints[-1] += data
                else:
                    paints.append(data)
                left = int(m.group(2)) - max(written, 0)
        import pyte
        screen = pyte.Screen(80, 25)
        stream = pyte.ByteStream(screen)
        progress = 0
        for number, paint in enumerate(paints):
            stream.feed(paint)
            row = "".join(screen.buffer[1][c].data for c in range(80)).rstrip()
            self.assertTrue(row in shown, "paint %d of %d shows %r" % (number, len(paints), row))
            progress += row != ""
        self.assertGreater(progress, 1)  # the walk was seen, not only its end (a fast machine paints few)

    def test_a_long_path_wraps_and_scrolls_the_title_bar_away(self):
        deep = os.path.join(self.root, "docs", *["level%02d" % i for i in range(12)])
        long_file = os.path.join(deep, "f.txt")
        t.write(long_file, "x")
        term = self.start([long_file])
        self.assertTrue(term.wait_for(self.report_shown))
        self.assertNotIn("Quorbitex", term.row(1))
        self.assertTrue(term.row(24).startswith(" \u25a0 Volume label : "), term.row(24))
        self.assertEqual(term.row(25), "")
        self.assertEqual(t.colour_of(term.cell(1, 25)), 0x1E)
        term.send(b"x")
        self.assertEqual(term.finish(), 0)


if __name__ == "__main__":
    t.enter_private_mount_namespace()
    t.main()

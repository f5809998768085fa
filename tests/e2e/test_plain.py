"""The report and the run in plain mode: exact text, exit codes, failed output."""
import os
import re
import stat
import subprocess
import sys
import unittest
from decimal import Decimal, ROUND_HALF_UP

sys.path.insert(0, os.path.dirname(__file__))
import tavtest as t  # noqa: E402

LETTER_TIME = 889870064  # 1998-03-14 10:07:44 UTC


class PlainReportTest(unittest.TestCase):
    def setUp(self):
        self.root = t.make_root()
        docs = os.path.join(self.root, "docs")
        t.write(os.path.join(docs, "letter.txt"), b"x" * 2048, LETTER_TIME)
        t.write(os.path.join(docs, "other.bin"), b"y" * 1000)
        t.write(os.path.join(docs, "sub", "x.dat"), b"z" * 100)
        t.write(os.path.join(docs, ".hid"), b"h" * 10)
        t.write(os.path.join(docs, "ro.txt"), b"r" * 5, mode=0o444)
        os.utime(docs, (LETTER_TIME, LETTER_TIME))
        self.tav = os.path.join(self.root, "tav")
        t.write(os.path.join(self.tav, "extfile.inf"), "# test definitions\r\nTXT: Plain text\r\n")
        self.docs = docs

    def tearDown(self):
        t.remove_root(self.root)

    def drive_lines(self):
        vfs = os.statvfs("/")
        total = vfs.f_blocks * vfs.f_frsize
        sector = t.sector_size("/")
        return vfs, total, sector

    def run_and_read_free(self, args, **kwargs):
        """Runs tav between two readings of the free clusters, which other programs move."""
        before = os.statvfs("/").f_bavail
        result = t.run_plain(args, **kwargs)
        after = os.statvfs("/").f_bavail
        self.free_range = (min(before, after), max(before, after))
        return result

    def check_drive_lines(self, lines, tree_bytes):
        vfs, total, sector = self.drive_lines()
        self.assertEqual(lines[0], "   Percent to disk : %s %%" % t.percent(tree_bytes, total))
        self.assertEqual(lines[1], " \u25a0 Drive : C.")
        self.assertEqual(lines[2], "   Space : %s (%d clusters)." % (t.kb_mb(total), vfs.f_blocks))
        free = re.fullmatch(r"   Free : (-?[\d.]+) Kb or (-?[\d.]+) Mb \((\d+) clusters\)\.", lines[3])
        self.assertIsNotNone(free, lines[3])
        low, high = self.free_range
        slack = 65536  # other tests create and remove trees meanwhile
        self.assertTrue(low - slack <= int(free.group(3)) <= high + slack, (low, free.group(3), high))
        self.assertRegex(lines[4], r"^   Used : \d+\.\d{3} %$")
        self.assertEqual(lines[5], "   Sectors per cluster : %d." % (vfs.f_frsize // sector))
        self.assertEqual(lines[6], "   Bytes per sector : %d." % sector)
        self.assertRegex(lines[7], r"^ \u25a0 Volume label : .+\.$")

    def test_file_report(self):
        result = self.run_and_read_free([self.docs + "/letter.txt", "ignored"], cwd=self.root,
                             env=t.environment(TAV=self.tav + "/"))
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().split("\n")
        self.assertEqual(len(lines), 27)  # 25 screen rows, the credit line, the final newline
        dos_docs = t.dos_path(self.docs)
        tree = 2048 + 1000 + 100 + 10 + 5
        expected = [
            " Quorbitex tool" + " " * 53 + "Version 1.2",
            "",
            " \u25a0 File : %s\\LETTER.TXT" % dos_docs,
            "   Size : 2048 bytes (2.00 Kb).",
            "   Attributes : None.",  # no stored attributes: the host keeps no archive bit
            "   Date/Time : March, 14, 1998; 10:7:44.",
            "   Percent to directory : %s %%" % t.percent(2048, tree),
            "   Definition : Plain text.",
            " \u25a0 Directory : %s\\" % dos_docs,
            "   Size : %d bytes (%s Kb)." % (tree, (Decimal(tree) / 1024).quantize(Decimal("0.01"), ROUND_HALF_UP)),
            "   Sub-directories : 1.",
            "   Files : 5;",
            "       System : 0;",
            "       Read Only : 1;",
            "       Hidden : 1.",
        ]
        self.assertEqual(lines[:15], expected)
        self.check_drive_lines(lines[15:23], tree)
        self.assertEqual(lines[23], "")
        self.assertEqual(lines[24], " Vorantel SoftWare")
        self.assertEqual(lines[25], "Quorbitex tool, Version 1.2, by Vorantel SoftWare.")

    def test_directory_report(self):
        result = self.run_and_read_free([self.docs + "/"], cwd="/", env=t.environment())
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().split("\n")
        tree = 2048 + 1000 + 100 + 10 + 5
        self.assertEqual(lines[2:12], [
            " \u25a0 Directory : %s\\" % t.dos_path(self.docs),
            "   Size : %d bytes (%s Kb)." % (tree, (Decimal(tree) / 1024).quantize(Decimal("0.01"), ROUND_HALF_UP)),
            "   Attributes : None.",
            "   Date/Time : March, 14, 1998; 10:7:44.",
            "   Sub-directories : 1.",
            "   Files : 5;",
            "       System : 0;",
            "       Read Only : 1;",
            "       Hidden : 1.",
            lines[11],
        ])
        self.check_drive_lines(lines[11:19], tree)
        self.assertEqual(lines[19:24], [""] * 5)
        self.assertEqual(lines[24], " Vorantel SoftWare")

    def test_definition_failures_show_in_the_report(self):
        cases = [
            (None, "(Environment variable (TAV) not found)"),
            (self.tav, "(Information file \"%sextfile.inf\" not found)" % t.dos_path(self.tav, upper=False)),
        ]
        for tav, text in cases:
            result = t.run_plain([self.docs + "/other.bin"], env=t.environment(TAV=tav))
            self.assertIn("   Definition : %s." % text, result.stdout.decode().replace("\n)", ")"))
        result = t.run_plain([self.docs + "/other.bin"], env=t.environment(TAV=self.tav + "/"))
        self.assertIn("   Definition : (Unknown).", result.stdout.decode().split("\n"))


class ExampleReportTest(unittest.TestCase):
    """The example report: a 2048-byte file in a tree of 204800 bytes."""

    def setUp(self):
        self.root = t.make_root()
        docs = os.path.join(self.root, "docs")
        t.write(os.path.join(docs, "letter.txt"), b"l" * 2048, LETTER_TIME)
        try:  # the archive bit, as Samba or Wine would have stored it
            os.setxattr(os.path.join(docs, "letter.txt"), "user.DOSATTRIB", b"0x20")
        except OSError as e:
            self.skipTest("this file system keeps no user extended attributes: %s" % e)
        for i in range(10):
            t.write(os.path.join(docs, "ab"[i % 2], "part%d.dat" % i), b"p" * 20000)
        t.write(os.path.join(docs, "notes.ro"), b"n" * 2752, mode=0o444)
        t.write(os.path.join(self.root, "tav", "extfile.inf"), "DOC: Document\r\n")
        self.docs = docs

    def tearDown(self):
        t.remove_root(self.root)

    def test_rows_3_to_15(self):
        result = t.run_plain([self.docs + "/letter.txt"], env=t.environment(TAV=self.root + "/tav/"))
        lines = result.stdout.decode().split("\n")
        here = t.dos_path(self.docs)
        self.assertEqual(lines[2:15], [
            " \u25a0 File : %s\\LETTER.TXT" % here,
            "   Size : 2048 bytes (2.00 Kb).",
            "   Attributes : Archive;",  # the trailing blank is removed by the plain output
            "   Date/Time : March, 14, 1998; 10:7:44.",
            "   Percent to directory : 1.000 %",
            "   Definition : (Unknown).",
            " \u25a0 Directory : %s\\" % here,
            "   Size : 204800 bytes (200.00 Kb).",
            "   Sub-directories : 2.",
            "   Files : 12;",
            "       System : 0;",
            "       Read Only : 1;",
            "       Hidden : 0.",
        ])
        self.assertTrue(lines[15].startswith("   Percent to disk : "))
        self.assertEqual(lines[16], " \u25a0 Drive : C.")


class PlainRunTest(unittest.TestCase):
    def setUp(self):
        self.root = t.make_root()
        t.write(os.path.join(self.root, "work", "readme.txt"), "hello")
        t.write(os.path.join(self.root, "work", "sub", "foo.txt"), "foo")
        t.write(os.path.join(self.root, "work", ".secret"), "s")
        os.symlink("work", os.path.join(self.root, "wlink"))
        self.work = os.path.join(self.root, "work")

    def tearDown(self):
        t.remove_root(self.root)

    def first_line(self, args, cwd=None):
        result = t.run_plain(args, cwd=cwd or self.work)
        return result.returncode, result.stdout.decode().split("\n")

    def test_usage_for_no_argument_or_blanks(self):
        for args in ([], ["   "], ["\t", " "]):
            code, lines = self.first_line(args)
            self.assertEqual((code, lines), (0, ["Vorantel Quorbitex.", "USAGE : TAV <filename>", ""]))

    def test_missing_targets(self):
        w = t.dos_path(self.work)
        cases = [
            (["nothere.txt"], "NOTHERE.TXT"),
            ([w + "\\\\"], w + "\\"),          # two trailing backslashes lose one
            (["*"], "*"),
            (["read?e.txt"], "READ?E.TXT"),
            (["*.*"], "*.*"),
            (["\"readme.txt\""], "\"README.TXT\""),  # the quotes are part of the name
            (["x:\\readme.txt"], "X:\\README.TXT"),
        ]
        for args, shown in cases:
            code, lines = self.first_line(args)
            self.assertEqual((code, lines), (1, ["File (%s) does not exist." % shown, ""]), args)

    def test_resolved_targets(self):
        w = t.dos_path(self.work)
        cases = [
            (["readme.txt", "extra"], self.work, "File : %s\\README.TXT" % w),
            (["README.TXT"], self.work, "File : %s\\README.TXT" % w),
            (["."], self.work, "Directory : %s\\" % w),
            ([".."], os.path.join(self.work, "sub"), "Directory : %s\\" % w),
            (["sub\\foo.txt"], self.work, "File : SUB\\FOO.TXT"),
            (["sub/foo.txt"], self.work, "File : %s\\SUB\\FOO.TXT" % w),  # a host path: the full path
            ([self.work + "//"], "/", "Directory : %s\\" % w),
            (["c:foo.txt"], os.path.join(self.work, "sub"), "File : %s\\SUB\\FOO.TXT" % w),
            (["secret~1"], self.work, "File : %s\\SECRET~1" % w),
            # the directory part is resolved as realpath does
            ([self.root + "/wlink/readme.txt"], "/", "File : %s\\WORK\\README.TXT" % t.dos_path(self.root)),
        ]
        for args, cwd, title in cases:
            code, lines = self.first_line(args, cwd)
            self.assertEqual(code, 0, args)
            self.assertEqual(lines[2], " \u25a0 " + title, args)
            self.assertIn(" \u25a0 Drive : C.", lines, args)

    def test_a_relative_path_counts_the_directory_below_the_current_one(self):
        code, lines = self.first_line(["sub\\foo.txt"])
        self.assertIn(" \u25a0 Directory : SUB\\", lines)
        self.assertIn("   Files : 1;", lines)

    def test_hidden_and_extra_bit_directories_are_targets(self):
        os.makedirs(os.path.join(self.work, ".hdir"))
        os.chmod(os.path.join(self.work, "sub"), 0o555)
        for name, shown in (("hdir~1", "HDIR~1"), ("sub", "SUB")):
            code, lines = self.first_line([name])
            self.assertEqual(code, 0)
            self.assertEqual(lines[2], " \u25a0 Directory : %s\\%s\\" % (t.dos_path(self.work), shown))
        os.chmod(os.path.join(self.work, "sub"), 0o755)

    def test_the_attributes_line_of_host_files(self):
        cases = [  # name, mode, stored user.DOSATTRIB or None, the line
            ("plain.txt", 0o644, None, "None."),
            ("locked.txt", 0o444, None, "Read Only;"),
            (".profile", 0o644, None, "Hidden;"),
            ("sys.bin", 0o644, b"0x4", "System;"),
            ("arch.doc", 0o444, b"0x20", "Archive;"),  # the store holds over the permissions
            ("hrs.dat", 0o644, b"0x7", "Read Only;"),
        ]
        for name, mode, stored, word in cases:
            path = os.path.join(self.work, name)
            t.write(path, b"12", mode=0o644)
            if stored is not None:
                try:
                    os.setxattr(path, "user.DOSATTRIB", stored)
                except OSError as e:
                    self.skipTest("this file system keeps no user extended attributes: %s" % e)
            os.chmod(path, mode)
            code, lines = self.first_line([name])
            self.assertEqual(code, 0, name)
            self.assertIn("   Attributes : " + word, lines, name)

    def test_a_failed_write_ends_with_code_101_and_one_line_and_a_closed_reader_with_101_alone(self):
        with open("/dev/full", "wb") as full:
            result = t.run_plain(["readme.txt"], cwd=self.work, stdout=full)
        self.assertEqual(result.returncode, 101)
        self.assertEqual(result.stderr.decode(), "tav: runtime error 101: cannot write the screen: No space left on device\n")
        read_end, write_end = os.pipe()
        os.close(read_end)  # closed before tav starts: its first write must fail
        writer = subprocess.Popen([t.BINARY, "readme.txt"], cwd=self.work, stdout=write_end,
                                  stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        os.close(write_end)
        _, err = writer.communicate(timeout=30)
        self.assertEqual((writer.returncode, err.decode()), (101, ""))

    def closed_run(self, closes, args, trace=None):
        """tav run by a shell that closes the standard streams `closes` names first (">&-")."""
        script = 'exec "$0" "$@" ' + closes
        prefix = ["strace", "-f", "-qq", "-o", trace] if trace else []
        return subprocess.run(prefix + ["sh", "-c", script, t.BINARY] + args, cwd=self.work, env=t.environment(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)

    def test_a_closed_standard_stream_is_taken_by_no_descriptor_and_a_closed_output_is_101(self):
        bad = "tav: runtime error 101: cannot write the screen: Bad file descriptor\n"
        cases = [
            # the streams closed, the arguments, the exit code, standard error, the first output line
            (">&-", ["--drives"], 101, bad, ""),
            (">&-", ["readme.txt"], 101, bad, ""),
            (">&-", ["--version"], 101, bad, ""),
            (">&-", [], 101, bad, ""),
            (">&- <&-", ["nothere.txt"], 101, bad, ""),
            ("<&-", ["--drives"], 0, "", "C:  "),
            ("2>&-", ["--drives"], 0, "", "C:  "),
            ("<&- 2>&-", ["readme.txt"], 0, "", " Quorbitex tool"),
            ("2>&-", ["--version"], 0, "", "Quorbitex tool, Version 1.2"),
        ]
        for closes, args, code, err, first in cases:
            with self.subTest(closes=closes, args=args):
                result = self.closed_run(closes, args)
                self.assertEqual((result.returncode, result.stderr.decode()), (code, err))
                self.assertTrue(result.stdout.decode().startswith(first), result.stdout)
                self.assertEqual(result.stdout == b"", first == "")

    def test_no_descriptor_opened_takes_a_closed_standard_streams_place(self):
        import shutil
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        trace = os.path.join(self.root, "trace")
        for args in (["--drives"], ["readme.txt"]):
            with self.subTest(args=args):
                self.closed_run("<&- >&- 2>&-", args, trace)
                with open(trace) as f:
                    calls = list(t.joined_calls(f.read().splitlines()))
                # From the program's first call that holds a place on: before it, the dynamic
                # loader opens and closes its libraries
                held = [i for i, line in enumerate(calls) if re.search(r"open\w*\(.*O_PATH.*\) += 0$", line)]
                self.assertTrue(held, "the closed standard input was not held")
                taken, helpers = [], set()
                for line in calls[held[0]:]:
                    call = re.match(r"(\d+) +(\w+)\((.*)\) += (-?\d+)", line)
                    if not call:
                        continue
                    pid, name, arguments, value = call.group(1), call.group(2), call.group(3), int(call.group(4))
                    # a helper process of its own, which keeps only its socket, is not the program
                    if name in ("clone", "clone3", "fork", "vfork") and "CLONE_THREAD" not in arguments:
                        helpers.add(str(value))
                    if pid in helpers:
                        continue
                    if name in ("socketpair", "pipe", "pipe2"):
                        pair = re.search(r"\[(\d+), (\d+)\]", arguments)
                        if pair and min(int(pair.group(1)), int(pair.group(2))) <= 2:
                            taken.append(line)
                    elif name in ("open", "openat", "openat2", "socket", "dup", "eventfd2", "memfd_create",
                                  "epoll_create1", "inotify_init1", "timerfd_create", "pidfd_open", "accept4") \
                            or (name == "fcntl" and "F_DUPFD" in arguments):
                        # but the place holders themselves, which read and write nothing
                        if 0 <= value <= 2 and "O_PATH" not in arguments:
                            taken.append(line)
                self.assertEqual(taken, [])


if __name__ == "__main__":
    t.main()

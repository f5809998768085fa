"""Targets as the host writes them: names typed byte for byte, blanks kept,
host paths of any length, the roots of drive C: in each form, C: alone, and the
options that are never file names."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tavtest as t  # noqa: E402

USAGE = ["Vorantel Quorbitex.", "USAGE : TAV <filename>", ""]
HELP = USAGE[:2] + [
    "",
    "<filename> is a host path (with a /) or DOS text (C:\\DIR\\NAME.EXT, \\, ., ..);",
    "quote DOS text for the shell, which eats backslashes: tav 'SUB\\FOO.TXT'.",
    "",
    "Options, as the only or first argument:",
    "  --help, -h, /?   this text",
    "  --version        the version line",
    "  --drives         the drive table: letter, type, size, label, mount point",
    "",
    "Environment:",
    "  TAV              the directory of extfile.inf, the extension definitions",
    "  TAV_WORKERS      how many threads read directories ahead of the walk (0: none)",
    "  NO_COLOR         when set and not empty, the screen without colours",
    "",
    "Exit status:",
    "  0    after the report, the usage or an option",
    "  1    the target does not exist",
    "  100  extfile.inf could not be read after it was opened",
    "  101  the screen could not be written",
    "  203  out of memory",
    "  255  interrupted by Ctrl-C",
    "",
]


class TypedNamesTest(unittest.TestCase):
    def setUp(self):
        self.root = t.make_root()
        self.addCleanup(t.remove_root, self.root)
        self.here = t.dos_path(self.root)
        for name, size in (("my file.txt", 3), ("x.txt", 2), ("日本.txt", 5), ("README.TXT", 1), ("readme.txt", 4),
                           ("-h", 6), ("é.txt", 8)):
            t.write(os.path.join(self.root, name), b"z" * size)

    def test_each_name_reaches_its_own_file(self):
        cases = [
            # argument, the name the report shows, the size of the file it reached
            ("my file.txt", "MY FILE.TXT", 3),      # one argument, its blank kept
            ("  x.txt  ", "X.TXT", 2),              # blanks at the ends are no part of it
            ("日本.txt", "__~1.TXT", 5),            # lost characters: written as its alias
            ("é.txt", "é.TXT", 8),                  # as typed: only a to z are upper-cased
            ("__~1.txt", "__~1.TXT", 5),
            ("README.TXT", "README.TXT", 1),
            ("readme.txt", "README~1.TXT", 4),      # the case twin, not README.TXT
            ("./-h", "-H", 6),                      # a file named like an option
            ("-H", "-H", 6),                        # only the exact option texts are options
            (self.root + "/日本.txt", "__~1.TXT", 5),
            (self.root + "/readme.txt", "README~1.TXT", 4),
        ]
        for arg, name, size in cases:
            with self.subTest(arg=arg):
                lines = t.report([arg], cwd=self.root)
                self.assertEqual(lines[2:4], [" \u25a0 File : %s\\%s" % (self.here, name),
                                              "   Size : %d bytes." % size])


class LaterArgumentsTest(unittest.TestCase):
    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_only_the_first_argument_is_looked_up(self):
        root = t.make_root()
        self.addCleanup(t.remove_root, root)
        t.write(os.path.join(root, "walked", "target.txt"), b"t")
        t.write(os.path.join(root, "elsewhere", "deep", "x.txt"), b"x")
        trace = os.path.join(root, "trace")
        result = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=%file,%desc", t.BINARY, "walked/target.txt",
                                 "elsewhere/deep/x.txt", "elsewhere\\deep"], cwd=root, env=t.environment(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(trace) as f:
            touched = [line for line in f if "deep" in line and "execve(" not in line]
        self.assertEqual(touched, [])


class UnlistableDirectoryTest(unittest.TestCase):
    """A directory others may search but not list (chmod 711), as an unprivileged user sees it."""

    def setUp(self):
        why = t.why_not_as_nobody()
        if why:
            self.skipTest(why)
        self.root = t.make_root()
        self.addCleanup(t.remove_root, self.root)
        self.locked = os.path.join(self.root, "locked")
        t.write(os.path.join(self.locked, "Long Name.txt"), b"l" * 7)
        t.write(os.path.join(self.locked, "plain.txt"), b"p" * 3)
        t.write(os.path.join(self.locked, "open", "inner.txt"), b"i" * 9)
        os.chmod(self.locked, 0o711)
        self.here = t.dos_path(self.root)

    def test_names_typed_exactly_are_found_in_it(self):
        cases = [
            # argument, working directory, the file the report names (in any case), its size
            (self.locked + "/Long Name.txt", "/", "%s\\LOCKED\\LONG NAME.TXT" % self.here, 7),
            ("locked/plain.txt", self.root, "%s\\LOCKED\\PLAIN.TXT" % self.here, 3),
            ("locked\\plain.txt", self.root, "LOCKED\\PLAIN.TXT", 3),
            ("plain.txt", self.locked, "%s\\LOCKED\\PLAIN.TXT" % self.here, 3),
            ("locked/open/inner.txt", self.root, "%s\\LOCKED\\OPEN\\INNER.TXT" % self.here, 9),
            # from a directory below it, through it by DOS text
            ("..\\plain.txt", os.path.join(self.locked, "open"), "..\\PLAIN.TXT", 3),
            ("..\\..\\locked\\plain.txt", os.path.join(self.locked, "open"), "..\\..\\LOCKED\\PLAIN.TXT", 3),
        ]
        for arg, cwd, shown, size in cases:
            with self.subTest(arg=arg, cwd=cwd):
                result = t.run_as_nobody([arg], cwd=cwd)
                lines = result.stdout.decode().split("\n") + ["", "", "", ""]
                self.assertEqual((result.returncode, lines[2].upper(), lines[3]),
                                 (0, " \u25a0 FILE : " + shown, "   Size : %d bytes." % size), lines[0])

    def test_it_adds_nothing_to_the_tally_whatever_was_found_in_it(self):
        result = t.run_as_nobody(["plain.txt"], cwd=self.locked)
        lines = result.stdout.decode().split("\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("   Percent to directory : (n/a) %", lines)
        self.assertIn("   Sub-directories : 0.", lines)
        self.assertIn("   Files : 0;", lines)


class LongPathTest(unittest.TestCase):
    def test_a_host_path_longer_than_path_max(self):
        root = t.make_root()
        self.addCleanup(t.remove_root, root)
        names = ["DIR%05d" % i for i in range(500)]  # 4,500 bytes of directories, each an 8.3 name
        fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
        for name in names:
            os.mkdir(name, dir_fd=fd)
            inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = inner
        with open(os.open("deep.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "wb") as f:
            f.write(b"d" * 11)
        self.addCleanup(os.close, fd)
        relative = "/".join(names)
        self.assertGreater(len(root + "/" + relative), os.pathconf("/", "PC_PATH_MAX"))
        directory = " \u25a0 Directory : %s\\%s\\" % (t.dos_path(root), "\\".join(names))
        for arg, cwd in ((root + "/" + relative + "/deep.txt", "/"), (relative + "/deep.txt", root),
                         ("deep.txt", fd)):  # a working directory deeper than PATH_MAX too
            with self.subTest(arg=arg[:20], cwd=cwd):
                result = subprocess.run([t.BINARY, arg], env=t.environment(), stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60, pass_fds=[fd],
                                        cwd=cwd if isinstance(cwd, str) else None,
                                        preexec_fn=None if isinstance(cwd, str) else lambda: os.fchdir(fd))
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = result.stdout.decode().split("\n")
                # the path fills more rows than the screen has: its end is on the screen, then the tally
                size = len(lines) - 1 - lines[::-1].index("   Size : 11 bytes.")
                shown = "".join(lines[:size])
                self.assertGreater(len(shown), 700)
                self.assertTrue(directory.endswith(shown), shown[-200:])
                self.assertEqual(lines[size + 1:size + 3], ["   Sub-directories : 0.", "   Files : 1;"])
                self.assertIn(" \u25a0 Drive : C.", lines)


class CurrentDirectoryTest(unittest.TestCase):
    def test_c_colon_alone_is_the_current_directory_of_c(self):
        root = t.make_root()
        self.addCleanup(t.remove_root, root)
        t.write(os.path.join(root, "work", "sub", "a.txt"), b"a" * 12)
        for arg in ("C:", "c:"):
            with self.subTest(arg):
                lines = t.report([arg], cwd=os.path.join(root, "work", "sub"))
                self.assertEqual(lines[2:4], [" \u25a0 Directory : %s\\WORK\\SUB\\" % t.dos_path(root),
                                              "   Size : 12 bytes."])


class OptionsTest(unittest.TestCase):
    def test_options_are_checked_before_any_name(self):
        cases = [
            (["--help"], HELP),
            (["-h"], HELP),
            (["/?"], HELP),
            (["--help", "more.txt"], HELP),
            (["--version"], ["Quorbitex tool, Version 1.2", ""]),
            ([], USAGE),
        ]
        for args, expected in cases:
            with self.subTest(args):
                result = t.run_plain(args, cwd="/")
                self.assertEqual((result.returncode, result.stdout.decode().split("\n")), (0, expected))

    def test_the_help_names_every_option_variable_and_exit_code(self):
        text = "\n".join(HELP)
        for word in ("--drives", "--version", "TAV ", "TAV_WORKERS", "NO_COLOR", "  0 ", "  1 ", "  100 ", "  101 ",
                     "  203 ", "  255 "):
            self.assertIn(word, text)


if __name__ == "__main__":
    t.main()

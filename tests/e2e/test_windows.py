#!/usr/bin/env python3
"""tav.exe end to end under Wine, in plain mode: each run of a Windows program
goes through tools/run-under-wine.sh (a memory cgroup with a cap, the
wineserver ended after it), in a prefix of this test's own inside the build
tree. Wine's answers are the host's facts here: its drives are the prefix's
dosdevices links, its labels the .windows-label files, its short names its
own hashed ones, and its listings mark dot files hidden.

Environment: TAV_EXE (the cross-built tav.exe), TAV_BUILD_DIR (where the
prefix and the trees are made), TAV_WINE_RUNNER (tools/run-under-wine.sh).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TAV_EXE = os.environ.get("TAV_EXE", "")
BUILD = os.environ.get("TAV_BUILD_DIR", "")
RUNNER = os.environ.get("TAV_WINE_RUNNER") or os.path.join(HERE, "..", "..", "tools", "run-under-wine.sh")
PREFIX = os.path.join(BUILD, "wineprefix-e2e") if BUILD else ""
LETTER = "t"  # the test tree's drive


def wine_env(extra=None):
    env = {k: v for k, v in os.environ.items() if k.upper() not in ("TAV", "NO_COLOR", "TAV_WORKERS")}
    env.update(WINEPREFIX=PREFIX, WINEDEBUG="-all", TAV_WINE_SECONDS="120")
    env.update(extra or {})
    return env


def run_wine(args, cwd=None, env=None):
    """Runs a Windows program under the runner: (exit code, stdout, stderr)."""
    done = subprocess.run([RUNNER, *args], cwd=cwd or BUILD, env=wine_env(env), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    if done.returncode == 77:
        raise unittest.SkipTest("no memory cgroup to run Wine in: " + done.stderr.decode(errors="replace").strip())
    return done.returncode, done.stdout, done.stderr


def tav(*args, cwd=None, env=None):
    code, out, err = run_wine([TAV_EXE, *args], cwd=cwd, env=env)
    return code, out, err


def lines_of(out):
    """The text of a plain run, checked to end every line with CR LF."""
    text = out.decode("utf-8")
    assert "\n" not in text.replace("\r\n", ""), "a line end without CR: %r" % text[:200]
    return text.split("\r\n")


def field(lines, name):
    for line in lines:
        m = re.match(r"\s*(?:\u25a0 )?%s : (.*)$" % re.escape(name), line)
        if m:
            return m.group(1)
    raise AssertionError("no %r line in %r" % (name, lines))


def map_drive(letter, target):
    link = os.path.join(PREFIX, "dosdevices", letter + ":")
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(target, link)


def setUpModule():
    if not TAV_EXE or not BUILD:
        raise unittest.SkipTest("TAV_EXE and TAV_BUILD_DIR are set by the Windows build's ctest")
    if shutil.which("wine") is None:
        raise AssertionError("no wine here: tools/install-deps.sh --wine")
    os.makedirs(PREFIX, exist_ok=True)
    # The prefix is made by its first run.
    if not os.path.isdir(os.path.join(PREFIX, "dosdevices")):
        run_wine(["cmd", "/c", "ver"])


class WindowsTestBase(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="tree-", dir=BUILD)
        self.addCleanup(shutil.rmtree, self.tree, True)
        map_drive(LETTER, self.tree)
        self.addCleanup(lambda: os.path.lexists(os.path.join(PREFIX, "dosdevices", LETTER + ":")) and
                        os.unlink(os.path.join(PREFIX, "dosdevices", LETTER + ":")))

    def write(self, relative, data=b""):
        path = os.path.join(self.tree, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path


class UsageTest(WindowsTestBase):
    def test_usage_and_exit_codes(self):
        code, out, _ = tav()
        self.assertEqual(code, 0)
        lines = lines_of(out)
        self.assertIn("USAGE : TAV <filename>", lines)
        code, out, _ = tav("--version")
        self.assertEqual((code, lines_of(out)[0]), (0, "Quorbitex tool, Version 1.2"))
        code, out, _ = tav("/?")
        self.assertEqual(code, 0)
        self.assertIn("USAGE : TAV <filename>", lines_of(out))

    def test_a_missing_target(self):
        code, out, err = tav("T:\\NOSUCH.TXT")
        self.assertEqual(code, 1)
        self.assertIn("File (T:\\NOSUCH.TXT) does not exist.", lines_of(out))
        # Wine's own lines are kept off standard error by WINEDEBUG=-all.
        self.assertNotIn(b"fixme:", err)


class ReportTest(WindowsTestBase):
    def setUp(self):
        super().setUp()
        self.write("DATA.TXT", b"x" * 1000)
        self.write("SUB/ONE.BIN", b"y" * 3000)
        self.write("SUB/TWO.BIN", b"z" * 500)
        self.write("SUB/DEEP/THREE.BIN", b"w" * 20)
        os.makedirs(os.path.join(self.tree, "EMPTY"))

    def test_a_files_report_and_its_tally(self):
        code, out, _ = tav("T:\\DATA.TXT")
        self.assertEqual(code, 0)
        lines = lines_of(out)
        self.assertEqual(field(lines, "File"), "T:\\DATA.TXT")
        self.assertEqual(field(lines, "Size"), "1000 bytes.")
        self.assertEqual(field(lines, "Attributes"), "Archive;")
        self.assertEqual(field(lines, "Directory"), "T:\\")
        self.assertIn("Size : 4520 bytes (4.41 Kb).", [l.strip() for l in lines])
        self.assertEqual(field(lines, "Sub-directories"), "3.")
        self.assertEqual(field(lines, "Files"), "4;")
        self.assertEqual(field(lines, "Drive"), "T.")

    def test_a_directorys_report(self):
        code, out, _ = tav("t:/sub")  # "/" is read as "\", a lower-case letter as its capital
        self.assertEqual(code, 0)
        lines = lines_of(out)
        self.assertEqual(field(lines, "Directory"), "T:\\SUB\\")
        self.assertEqual(field(lines, "Sub-directories"), "1.")
        self.assertEqual(field(lines, "Files"), "3;")

    def test_a_relative_path_from_the_working_directory(self):
        code, out, _ = tav("ONE.BIN", cwd=os.path.join(self.tree, "SUB"))
        self.assertEqual(code, 0)
        lines = lines_of(out)
        self.assertEqual(field(lines, "File"), "T:\\SUB\\ONE.BIN")
        code, out, _ = tav("DEEP\\THREE.BIN", cwd=os.path.join(self.tree, "SUB"))
        self.assertEqual(field(lines_of(out), "Size"), "20 bytes.")

    def test_tav_named_in_any_case(self):
        with open(os.path.join(self.tree, "extfile.inf"), "w") as f:
            f.write("TXT: plain text document\n")
        for name in ("TAV", "tav", "Tav"):
            code, out, _ = tav("T:\\DATA.TXT", env={name: "T:\\"})
            self.assertEqual(code, 0, name)
            self.assertEqual(field(lines_of(out), "Definition"), "plain text document.", name)


class AttributesTest(WindowsTestBase):
    def attrib(self, flag, path):
        # One flag a call: Wine's attrib sets only the first of several.
        code, _, err = run_wine(["cmd", "/c", "attrib", flag, path])
        self.assertEqual(code, 0, err)

    def test_attributes_set_by_attrib(self):
        # A directory for each file, so that its tally tells the file's bits.
        # Wine's files all keep the archive bit (its attrib -a leaves it), and
        # the report's attribute line names the first of Archive, Read Only,
        # Hidden and System: the tally's counts show the others.
        cases = [("R", ["+r"], "0;", "1;", "0."), ("H", ["+h"], "0;", "0;", "1."), ("S", ["+s"], "1;", "0;", "0."),
                 ("ALL", ["+r", "+h", "+s"], "1;", "1;", "1."), ("PLAIN", [], "0;", "0;", "0."),
                 ("DOT", [], "0;", "0;", "1.")]
        for directory, flags, *_ in cases:
            self.write("%s/%s" % (directory, ".DOTTED" if directory == "DOT" else "F.TXT"), b"x")
            for flag in flags:
                self.attrib(flag, "T:\\%s\\F.TXT" % directory)
        for directory, flags, system, readonly, hidden in cases:
            name = ".DOTTED" if directory == "DOT" else "F.TXT"
            code, out, _ = tav("T:\\%s\\%s" % (directory, name))
            self.assertEqual(code, 0, directory)
            lines = lines_of(out)
            self.assertEqual(field(lines, "Attributes").strip(), "Archive;", directory)
            self.assertEqual(field(lines, "Files"), "1;", directory)
            # Under Wine a dot file is hidden (Windows' own word would decide).
            self.assertEqual((field(lines, "System"), field(lines, "Read Only"), field(lines, "Hidden")),
                             (system, readonly, hidden), directory)


class DrivesTest(WindowsTestBase):
    def test_drives_from_dosdevices_with_labels(self):
        other = tempfile.mkdtemp(prefix="drive-", dir=BUILD)
        self.addCleanup(shutil.rmtree, other, True)
        with open(os.path.join(other, ".windows-label"), "w") as f:
            f.write("TESTDISK\n")
        with open(os.path.join(self.tree, ".windows-label"), "w") as f:
            f.write("TREE\n")
        map_drive("q", other)
        self.addCleanup(os.unlink, os.path.join(PREFIX, "dosdevices", "q:"))
        # The runner ends the wineserver after each run: the labels are read anew.
        code, out, _ = tav("--drives")
        self.assertEqual(code, 0)
        rows = {l[:2]: l.split() for l in lines_of(out) if re.match(r"[A-Z]:", l)}
        self.assertIn("C:", rows)
        self.assertEqual(rows["Q:"][-2:], ["TESTDISK", "Q:\\"])
        self.assertEqual(rows["T:"][-2:], ["TREE", "T:\\"])
        code, out, _ = tav("Q:\\")
        lines = lines_of(out)
        self.assertEqual(field(lines, "Drive"), "Q.")
        self.assertEqual(field(lines, "Volume label"), "TESTDISK.")
        # A letter with nothing behind it.
        code, out, _ = tav("R:\\X.TXT")
        self.assertNotEqual(code, 0)


class LongNamesTest(WindowsTestBase):
    def short_names(self):
        """Wine's short names of the tree's root, as its dir /x lists them."""
        _, out, _ = run_wine(["cmd", "/c", "dir", "/x", "T:\\"])
        names = {}
        for line in out.decode("utf-8", "replace").split("\r\n"):
            m = re.match(r"\s*\S+\s+\S+\s+\S+\s+(?:<DIR>|[\d,]+)\s+(\S+)\s+(.+)$", line)
            if m:
                names[m.group(2)] = m.group(1)
        return names

    def test_long_names_show_wines_short_names(self):
        self.write("long directory name/inner file.text", b"12345")
        self.write("Program Files/x.txt", b"1")
        short = self.short_names()
        self.assertIn("long directory name", short)
        code, out, _ = tav("inner file.text", cwd=os.path.join(self.tree, "long directory name"))
        self.assertEqual(code, 0)
        lines = lines_of(out)
        # The working directory by the name its directory gives it: Wine's own.
        self.assertEqual(field(lines, "Directory"), "T:\\%s\\" % short["long directory name"])
        # A long name typed is a typed name: it reaches the file.
        self.assertEqual(field(lines, "Size"), "5 bytes.")
        code, out, _ = tav("T:\\%s\\x.txt" % short["Program Files"])
        self.assertEqual(code, 0)
        self.assertEqual(field(lines_of(out), "File"), "T:\\%s\\X.TXT" % short["Program Files"])


# SGR codes of the 16 colours as tmux gives them back: CGA order of the
# attribute's bits mapped to ANSI order.
ANSI_OF_CGA = [0, 4, 2, 6, 1, 5, 3, 7]


def cells_of(screen):
    """The rows of `capture-pane -e` as rows of (character, foreground,
    background) cells, each colour as its SGR code (39 and 49: the pane's
    own). tmux sends only the changes from the cell before, across rows."""
    rows, fore, back = [], 39, 49
    for row in screen:
        cells, at = [], 0
        while at < len(row):
            m = re.match(r"\x1b\[([0-9;]*)m", row[at:])
            if m:
                for code in [int(c) if c else 0 for c in m.group(1).split(";")]:
                    if code == 0:
                        fore, back = 39, 49
                    elif 30 <= code <= 39 or 90 <= code <= 97:
                        fore = code
                    elif 40 <= code <= 49 or 100 <= code <= 107:
                        back = code
                at += m.end()
                continue
            cells.append((row[at], fore, back))
            at += 1
        rows.append(cells)
    return rows


def sgr_of(attribute):
    """The foreground and background SGR codes a DOS attribute is shown with."""
    fore, back = attribute & 0x0F, attribute >> 4 & 0x07
    return (30 + ANSI_OF_CGA[fore] if fore < 8 else 90 + ANSI_OF_CGA[fore - 8], 40 + ANSI_OF_CGA[back])


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class ConsoleTest(WindowsTestBase):
    """tav.exe in a Windows console: plain `wine` in a tmux pane of 80 x 25,
    whose console Wine draws on the pane. What the pane shows is read back
    with its colours; Wine's console is the host's truth here."""

    def setUp(self):
        super().setUp()
        self.write("DATA.TXT", b"x" * 1000)
        self.socket = "tavwin%d-%s" % (os.getpid(), self._testMethodName)
        env = wine_env({"PS1": "$ ", "ENV": "", "TAV_WINE_FOREGROUND": "1"})
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "t", "/bin/sh", env=env)
        self.addCleanup(subprocess.run, ["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        self.tmux("set-option", "-g", "status", "off")

    def tmux(self, *args, env=None):
        return subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, text=True,
                              env=env or os.environ.copy(), check=True).stdout

    def screen(self, colours=False):
        return self.tmux("capture-pane", "-p", *(["-e"] if colours else []), "-t", "t").split("\n")

    def wait_for(self, text, timeout=90):
        end = time.time() + timeout
        while time.time() < end:
            if any(text in line for line in self.screen()):
                return True
            time.sleep(0.1)
        return False

    def cursor(self):
        """The pane's cursor: column and row from 1, and whether it shows."""
        x, y, shown = self.tmux("display-message", "-p", "-t", "t", "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return int(x) + 1, int(y) + 1, shown == "1"

    def run_tav(self, *args, env=""):
        self.tmux("send-keys", "-t", "t", "clear; %s%s %s %s; echo rc=$?" % (
            env, RUNNER, TAV_EXE, " ".join(args)), "Enter")
        self.assertTrue(self.wait_for("Volume label"), "\n".join(self.screen()))
        # The screen is drawn whole before the wait.
        time.sleep(0.5)

    def test_the_report_in_cells_and_colours_then_a_key(self):
        self.run_tav("T:\\DATA.TXT")
        rows = self.screen()
        self.assertEqual(rows[0].rstrip(), " Quorbitex tool" + " " * 53 + "Version 1.2")
        self.assertEqual(rows[2], " \u25a0 File : T:\\DATA.TXT")
        self.assertEqual(rows[3], "   Size : 1000 bytes.")
        self.assertEqual(rows[24].rstrip(), " Vorantel SoftWare")
        coloured = cells_of(self.screen(colours=True))
        # The bars: black on cyan (30h) across the row; the body's labels and
        # values in their colours on blue.
        for row in (0, 24):
            self.assertEqual({cell[1:] for cell in coloured[row][:80]}, {sgr_of(0x30)}, row)
        label = coloured[3][3]  # "S" of "Size"
        value = coloured[3][10]  # "1" of "1000"
        self.assertEqual(label, ("S",) + sgr_of(0x1F))
        self.assertEqual(value, ("1",) + sgr_of(0x1E))
        # The cursor is hidden during the wait. (Where Wine's console leaves
        # the pane's cursor while it is hidden is where its drawing ended, not
        # the console's cursor: the Ctrl-C test shows that row.)
        self.assertFalse(self.cursor()[2])
        self.tmux("send-keys", "-t", "t", "x")
        self.assertTrue(self.wait_for("rc=0"), "\n".join(self.screen()))
        rows = self.screen()
        self.assertEqual(rows[0], "Quorbitex tool, Version 1.2, by Vorantel SoftWare.")
        self.assertEqual(rows[1], "rc=0")
        # Given back: the cursor shows again, and the shell reads lines.
        self.assertTrue(self.cursor()[2])
        self.tmux("send-keys", "-t", "t", "echo typed-and-echoed", "Enter")
        end = time.time() + 20
        while time.time() < end and "typed-and-echoed" not in [row.strip() for row in self.screen()]:
            time.sleep(0.1)
        self.assertIn("typed-and-echoed", [row.strip() for row in self.screen()])

    def test_ctrl_c_during_the_wait(self):
        self.run_tav("T:\\DATA.TXT")
        self.tmux("send-keys", "-t", "t", "C-c")
        self.assertTrue(self.wait_for("rc=255"), "\n".join(self.screen()))
        rows = self.screen()
        at = [i for i, row in enumerate(rows) if row.startswith("^C")]
        self.assertEqual(len(at), 1, "\n".join(rows))
        # Written where the screen's cursor was during the wait: the row
        # below the report's last (the rows since scrolled up by what followed).
        self.assertIn("Volume label", rows[at[0] - 1])
        self.assertTrue(self.cursor()[2])

    def test_no_color_swaps_the_starting_colours_for_the_bars(self):
        self.run_tav("T:\\DATA.TXT", env="NO_COLOR=1 ")
        coloured = cells_of(self.screen(colours=True))
        bar, body = coloured[0][1], coloured[3][3]
        self.assertEqual((bar[0], body[0]), ("Q", "S"))
        # The pane's colours as Wine's console starts: 07h, the bars 70h.
        self.assertEqual(bar[1:], sgr_of(0x70))
        self.assertIn(body[1:], (sgr_of(0x07), (39, 49)))
        self.tmux("send-keys", "-t", "t", "x")
        self.assertTrue(self.wait_for("rc=0"), "\n".join(self.screen()))


if __name__ == "__main__":
    unittest.main()

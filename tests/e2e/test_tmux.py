"""tav in tmux, an 80 x 25 terminal of its own: real keys, Ctrl-C, and a shell
that is usable afterwards."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tavtest as t  # noqa: E402


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class TmuxTest(unittest.TestCase):
    def setUp(self):
        self.root = t.make_root()
        self.file = os.path.join(self.root, "notes.txt")
        t.write(self.file, "notes")
        # A socket a test: the last test's server may still be shutting down.
        self.socket = "tavtest%d-%s" % (os.getpid(), self._testMethodName)
        env = t.environment(HOME=self.root, PS1="$ ", ENV="")
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "t", "/bin/sh", env=env)
        self.tmux("set-option", "-g", "status", "off")

    def tearDown(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        t.remove_root(self.root)

    def tmux(self, *args, env=None):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True, text=True,
                              env=env or os.environ.copy(), check=True).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "t").split("\n")

    def wait_for(self, text, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            if any(text in line for line in self.screen()):
                return True
            time.sleep(0.05)
        return False

    def type(self, *keys):
        self.tmux("send-keys", "-t", "t", *keys)

    def test_a_key_ends_the_report_and_leaves_nothing_for_the_shell(self):
        self.type("clear; %s %s; echo rc=$?" % (t.BINARY, self.file), "Enter")
        self.assertTrue(self.wait_for("Volume label"), self.screen())
        rows = self.screen()
        self.assertEqual(rows[0].rstrip(), " Quorbitex tool" + " " * 53 + "Version 1.2")
        self.assertEqual(rows[2], " \u25a0 File : %s\\NOTES.TXT" % t.dos_path(self.root))
        self.assertEqual(rows[24].rstrip(), " Vorantel SoftWare")
        self.type("Down")
        self.assertTrue(self.wait_for("rc=0"), self.screen())
        rows = self.screen()
        self.assertEqual(rows[0], "Quorbitex tool, Version 1.2, by Vorantel SoftWare.")
        self.assertEqual(rows[1], "rc=0")
        self.assertNotIn("[B", "\n".join(rows))

    def test_ctrl_c_leaves_a_usable_terminal(self):
        self.type("clear; %s %s; echo rc=$?" % (t.BINARY, self.file), "Enter")
        self.assertTrue(self.wait_for("Volume label"))
        self.type("C-c")
        self.assertTrue(self.wait_for("rc=255"), self.screen())
        self.assertTrue(self.wait_for("^C"))
        self.type("echo typed-and-echoed", "Enter")
        self.assertTrue(self.wait_for("echo typed-and-echoed"), self.screen())  # echo is back on
        end = time.time() + 20
        while time.time() < end and "typed-and-echoed" not in [row.strip() for row in self.screen()]:
            time.sleep(0.05)
        self.assertIn("typed-and-echoed", [row.strip() for row in self.screen()])  # and so are lines


if __name__ == "__main__":
    t.main()

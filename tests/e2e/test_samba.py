"""What a real Samba server stores: smbd on the loopback (store dos attributes = yes, the
attributes mapped to nothing else), files and folders made and marked through smbclient
over SMB3, then tav's Attributes line for each and the tally over the share's directory."""
import os
import shutil
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tavtest as t  # noqa: E402

CONFIG = """[global]
  server role = standalone server
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = {port}
  disable netbios = yes
  pid directory = {d}/run
  lock directory = {d}/lock
  state directory = {d}/state
  cache directory = {d}/cache
  private dir = {d}/private
  ncalrpc dir = {d}/ncalrpc
  log file = {d}/log.%m
  passdb backend = tdbsam:{d}/private/passdb.tdb
  map to guest = Bad User
  store dos attributes = yes
  map hidden = no
  map system = no
  map archive = no
  map readonly = no
  load printers = no
  printcap name = /dev/null
  disable spoolss = yes
[share]
  path = {d}/share
  read only = no
  guest ok = yes
  force user = root
"""
# name, the modes set through smbclient (new files are archived), the Attributes line
FILES = [
    ("plain.txt", [], "Archive;"),
    ("hid.txt", ["-a", "+h"], "Hidden;"),
    ("sys.txt", ["-a", "+s"], "System;"),
    ("ro.txt", ["-a", "+r"], "Read Only;"),
    ("all.txt", ["+rhsa"], "Archive;"),
]
# folders: hidden and system ones are neither counted nor entered, archived and read-only ones are walked
FOLDERS = [("hdir", ["+h"]), ("sdir", ["+s"]), ("adir", ["+a"]), ("rdir", ["+r"])]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SambaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("smbd serves a share of its own only as root")
        if not (shutil.which("smbd") and shutil.which("smbclient")):
            raise unittest.SkipTest("samba and smbclient are not installed")
        cls.root = t.make_root()
        for name in ("run", "lock", "state", "cache", "private", "ncalrpc", "share"):
            os.makedirs(os.path.join(cls.root, name))
        cls.config = os.path.join(cls.root, "smb.conf")
        cls.port = free_port()
        with open(cls.config, "w") as f:
            f.write(CONFIG.format(port=cls.port, d=cls.root))
        # A process group of its own: smbd ends its whole group when it stops.
        def own_group():
            os.setpgid(0, 0)
            t.set_parent_death_signal()
        cls.server = subprocess.Popen(["smbd", "-F", "--no-process-group", "-s", cls.config, "--debug-stdout"],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      preexec_fn=own_group)
        end = time.time() + 20
        while time.time() < end:
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", cls.port)) == 0:
                    break
            if cls.server.poll() is not None:
                break
            time.sleep(0.1)
        else:
            cls.stop()
            raise unittest.SkipTest("smbd did not start listening")
        if cls.server.poll() is not None:
            cls.stop()
            raise unittest.SkipTest("smbd could not start here")

    @classmethod
    def stop(cls):
        cls.server.terminate()
        try:
            cls.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            cls.server.kill()
            cls.server.wait()
        t.remove_root(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.stop()

    def smbclient(self, commands):
        result = subprocess.run(["smbclient", "//127.0.0.1/share", "-p", str(self.port), "-N", "-m", "SMB3",
                                 "-s", self.config, "-c", "; ".join(commands)], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace"))
        return result.stdout.decode(errors="replace")

    def test_what_smbclient_marks_is_what_tav_reads(self):
        local = os.path.join(self.root, "local.txt")
        t.write(local, b"eleven byte")
        commands = []
        for name, modes, _ in FILES:
            commands.append("put %s %s" % (local, name))
            commands += ["setmode %s %s" % (name, mode) for mode in modes]
        for name, modes in FOLDERS:
            commands += ["mkdir %s" % name, "put %s %s\\inside.txt" % (local, name)]
            commands += ["setmode %s %s" % (name, mode) for mode in modes]
        self.smbclient(commands)
        share = os.path.join(self.root, "share")
        for name, _, word in FILES:
            with self.subTest(name):
                lines = t.report([os.path.join(share, name)])
                self.assertIn("   Attributes : " + word, lines)
        lines = t.report([share + "/"])
        # five files and the two in the walked folders; adir and rdir entered
        for line in ("   Sub-directories : 2.", "   Files : 7;", "       System : 2;", "       Read Only : 2;",
                     "       Hidden : 2."):
            self.assertIn(line, lines)


if __name__ == "__main__":
    t.main()

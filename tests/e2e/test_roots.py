"""The root of drive C:, reached in every form, on a root the test makes: in a mount namespace of
its own, a small tmpfs with a tree of known files is made the root of the runs (chroot), with the
system's /usr, its library links, /proc, /dev and the build directory bound into it. Those are
mount points, never walked, so every run counts the same few files whatever the machine holds.

Run as root, the file runs itself again in a mount namespace of its own
(unshare -m --propagation private), so nothing it mounts outlives it."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tavtest as t  # noqa: E402

TREE = {"top.txt": b"top\r\n", "etc/hostname": b"tav-private\n", "etc/hosts": b"127.0.0.1 localhost\n",
        "etc/sub/deep.txt": b"deep!\r\n"}
LIBRARY_LINKS = ("bin", "sbin", "lib", "lib32", "lib64", "libx32")


class PrivateRootTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        why = t.why_no_mounts()
        if why:
            raise unittest.SkipTest(why)
        cls.mounts = t.Mounts()
        cls.holder = t.make_root()
        cls.new = os.path.join(cls.holder, "root")
        try:
            cls.make_root()
        except BaseException:
            cls.mounts.undo()
            t.remove_mounted_root(cls.holder)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.mounts.undo()
        t.remove_mounted_root(cls.holder)

    @classmethod
    def make_root(cls):
        new = cls.new
        cls.mounts.tmpfs(new, size="4m")
        for name, content in TREE.items():
            t.write(os.path.join(new, name), content, mtime=889870064)
        for name in LIBRARY_LINKS:
            if os.path.islink("/" + name):
                os.symlink(os.readlink("/" + name), os.path.join(new, name))
            elif os.path.isdir("/" + name):
                cls.bind("/" + name, os.path.join(new, name))
        cls.bind("/usr", os.path.join(new, "usr"))
        cls.bind("/dev", os.path.join(new, "dev"))
        said = cls.mounts.mount(["mount", "-t", "proc", "proc"], os.path.join(new, "proc"))
        if said:
            raise AssertionError("proc: " + said)
        cls.bind(os.path.dirname(t.BINARY), os.path.join(new, "tavbin"))
        cls.binary = "/tavbin/" + os.path.basename(t.BINARY)
        vfs = os.statvfs(new)
        cls.space = "   Space : %s (%d clusters)." % (t.kb_mb(vfs.f_blocks * vfs.f_frsize), vfs.f_blocks)

    @classmethod
    def bind(cls, source, point):
        said = cls.mounts.mount(["mount", "--bind", source], point)
        if said:
            raise AssertionError("bind of %s: %s" % (source, said))

    def start(self, arg, cwd):
        def enter():
            os.chroot(self.new)
            os.chdir(cwd)
        return subprocess.Popen([self.binary, arg], preexec_fn=enter, env=t.environment(), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)

    def test_each_form_of_the_root_is_the_root_and_its_tree_is_counted(self):
        cases = [
            # argument, working directory inside the private root
            ("C:\\", "/etc"),
            ("c:\\", "/etc/sub"),
            ("\\", "/etc/sub"),
            ("/", "/etc"),
            (".", "/"),
            ("..", "/etc"),
            ("/etc/..", "/"),
            ("etc/sub/../..", "/"),
            ("etc\\..", "/"),                 # DOS text through ".." to the root
            ("C:\\etc\\sub\\..\\..", "/etc"),
        ]
        runs = [(arg, cwd, self.start(arg, cwd)) for arg, cwd in cases]
        files = len(TREE)  # the library links lead to directories: no files of the walk
        size = sum(len(c) for c in TREE.values())
        for arg, cwd, run in runs:
            out, err = run.communicate(timeout=60)
            with self.subTest(arg=arg, cwd=cwd):
                lines = out.decode().split("\n")
                self.assertEqual(run.returncode, 0, err)
                self.assertEqual(lines[2:5], [" \u25a0 Directory : C:\\", "   Size : %d bytes." % size,
                                              "   Attributes : None."])
                self.assertIn("   Sub-directories : 2.", lines)
                self.assertIn("   Files : %d;" % files, lines)
                self.assertIn(" \u25a0 Drive : C.", lines)
                self.assertIn(self.space, lines)

    def test_a_file_of_the_private_root_is_on_c(self):
        out, err = self.start("/etc/hostname", "/").communicate(timeout=60)
        lines = out.decode().split("\n")
        self.assertEqual(lines[2:4], [" \u25a0 File : C:\\ETC\\HOSTNAME", "   Size : 12 bytes."], err)
        self.assertIn("   Files : 3;", lines)


if __name__ == "__main__":
    t.enter_private_mount_namespace()
    t.main()

"""Attributes the host stores for DOS and Windows: user.DOSATTRIB on tmpfs and
ext4, the NTFS attribute word on an ntfs-3g mount; the Attributes line of each
file and the tally's counts over a directory that holds them.

Run as root, the file runs itself again in a mount namespace of its own
(unshare -m --propagation private), so nothing it mounts outlives it."""
import os
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tavtest as t  # noqa: E402

# name, stored word, the Attributes line
FILES = [
    ("ro.txt", 0x01, "Read Only;"),
    ("hid.txt", 0x02, "Hidden;"),
    ("sys.txt", 0x04, "System;"),
    ("arc.txt", 0x20, "Archive;"),
    ("hrs.txt", 0x07, "Read Only;"),
    ("all.txt", 0x27, "Archive;"),
]
# Over the directory: the six files, a plain file, a hidden and a system
# directory (stored, so neither counted nor entered) and a plain directory
# with the stored word of an ordinary NTFS folder (walked).
COUNTS = ["   Sub-directories : 1.", "   Files : 8;", "       System : 3;", "       Read Only : 3;",
          "       Hidden : 3."]


class StoredAttributesTest(unittest.TestCase):
    def setUp(self):
        why = t.why_no_mounts()
        if why:
            self.skipTest(why)
        self.root = t.make_root()
        self.addCleanup(t.remove_mounted_root, self.root)
        self.mounts = t.Mounts()
        self.addCleanup(self.mounts.undo)

    def fill(self, top, store):
        """The files and directories of the cases, each given its word by `store`."""
        for name, word, _ in FILES:
            t.write(os.path.join(top, name), b"two bytes or more")  # ntfs-3g shows a 1-byte system file as a socket
            store(os.path.join(top, name), word)
        t.write(os.path.join(top, "plain.dat"), b"plain")
        for name, word in (("hdir", 0x12), ("sdir", 0x14), ("folder", 0x11)):
            os.makedirs(os.path.join(top, name))
            t.write(os.path.join(top, name, "inside.txt"), b"inside")
            store(os.path.join(top, name), word)

    def check(self, top, prefix=()):
        def run(arg):
            return subprocess.run(list(prefix) + [t.BINARY, arg], env=t.environment(), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
        for name, _, word in FILES:
            result = run(os.path.join(top, name))
            lines = result.stdout.decode().split("\n")
            self.assertEqual(result.returncode, 0, (name, result.stderr))
            self.assertIn("   Attributes : " + word, lines, name)
        lines = run(top + "/").stdout.decode().split("\n")
        for line in COUNTS:
            self.assertIn(line, lines, top)

    def dosattrib(self, path, word):
        os.setxattr(path, "user.DOSATTRIB", b"0x%x" % word)

    def test_user_dosattrib_on_tmpfs_and_ext4(self):
        tmpfs = os.path.join(self.root, "tmpfs")
        self.mounts.tmpfs(tmpfs, "4m")
        places = [("tmpfs", tmpfs)]
        if shutil.which("mkfs.ext4"):
            image = os.path.join(self.root, "ext4.img")
            with open(image, "wb") as f:
                f.truncate(16 << 20)
            if subprocess.run(["mkfs.ext4", "-q", "-F", image], capture_output=True).returncode == 0:
                point = os.path.join(self.root, "ext4")
                if self.mounts.mount(["mount", "-o", "loop", image], point) is None:
                    places.append(("ext4", point))
        for kind, point in places:
            with self.subTest(kind):
                top = os.path.join(point, "tree")
                try:
                    self.fill(top, self.dosattrib)
                except OSError as e:
                    self.skipTest("%s keeps no user extended attributes: %s" % (kind, e))
                self.check(top)

    def test_where_getxattrat_is_refused_the_attributes_are_still_read(self):
        refuse = os.environ.get("TAV_REFUSE_SYSCALL")
        if not refuse:
            self.skipTest("no refuse_syscall helper (TAV_REFUSE_SYSCALL)")
        top = os.path.join(self.root, "tmpfs", "tree")
        self.mounts.tmpfs(os.path.dirname(top), "4m")
        self.fill(top, self.dosattrib)
        for answer in ("ENOSYS", "EPERM", "EACCES"):  # an old kernel, and sandboxes that do not know the call
            with self.subTest(answer):
                self.check(top, [refuse, "464", answer])

    def test_workers_read_each_directorys_own_words_where_getxattrat_is_refused(self):
        # Workers then look names up in their own working directory, moved into one directory
        # after another: the same names in sibling directories carry different words.
        refuse = os.environ.get("TAV_REFUSE_SYSCALL")
        if not refuse:
            self.skipTest("no refuse_syscall helper (TAV_REFUSE_SYSCALL)")
        top = os.path.join(self.root, "tmpfs", "tree")
        self.mounts.tmpfs(os.path.dirname(top), "8m")
        t.write(os.path.join(top, "top.txt"))
        for d in range(24):
            for f in range(6):
                path = os.path.join(top, "d%02d" % d, "f%d.txt" % f)
                t.write(path)
                self.dosattrib(path, (0x01, 0x02, 0x04)[(d + f) % 3] if (d + f) % 4 == 0 else 0x20)
        expected = ["   Sub-directories : 24.", "   Files : 145;", "       System : 12;", "       Read Only : 12;",
                    "       Hidden : 12."]
        for workers in ("0", "1", "4"):
            for prefix in ([], [refuse, "464", "ENOSYS"]):
                with self.subTest(workers=workers, refused=bool(prefix)):
                    result = subprocess.run(prefix + [t.BINARY, os.path.join(top, "top.txt")],
                                            env=t.environment(TAV_WORKERS=workers), stdout=subprocess.PIPE,
                                            stdin=subprocess.DEVNULL, timeout=60)
                    lines = result.stdout.decode().split("\n")
                    self.assertEqual([line for line in lines if line.startswith(("   Sub-directories :", "   Files :",
                                                                                 "       "))], expected)

    def test_the_ntfs_attribute_word_under_ntfs_3g(self):
        if not (shutil.which("mkntfs") and shutil.which("ntfs-3g")):
            self.skipTest("ntfs-3g is not installed")
        image = os.path.join(self.root, "ntfs.img")
        with open(image, "wb") as f:
            f.truncate(20 << 20)
        if subprocess.run(["mkntfs", "-F", "-Q", "-q", image], capture_output=True).returncode:
            self.skipTest("mkntfs failed")
        point = os.path.join(self.root, "ntfs")
        said = self.mounts.fuse(["ntfs-3g", "-o", "no_detach", image], point)
        if said:
            self.skipTest("ntfs-3g cannot mount here: %s" % said)
        top = os.path.join(point, "tree")
        # ntfs-3g takes the word in big-endian form; a new directory already has 0x10.
        self.fill(top, lambda path, word: os.setxattr(path, "system.ntfs_attrib_be", struct.pack(">I", word)))
        os.makedirs(os.path.join(top, "plain"))  # 0x30 from ntfs-3g: still walked
        t.write(os.path.join(top, "plain", "x.txt"), b"xx")
        lines = t.run_plain([top + "/"]).stdout.decode().split("\n")
        self.assertIn("   Sub-directories : 2.", lines)
        self.assertIn("   Files : 9;", lines)
        for name, _, word in FILES:
            lines = t.run_plain([os.path.join(top, name)]).stdout.decode().split("\n")
            self.assertIn("   Attributes : " + word, lines, name)

    def test_the_fat_attribute_byte_on_vfat(self):
        mkfs = shutil.which("mkfs.fat") or shutil.which("mkfs.vfat")
        if not mkfs:
            self.skipTest("mkfs.fat is not installed (dosfstools)")
        image = os.path.join(self.root, "fat.img")
        with open(image, "wb") as f:
            f.truncate(8 << 20)
        if subprocess.run([mkfs, image], capture_output=True).returncode:
            self.skipTest("mkfs.fat failed")
        point = os.path.join(self.root, "fat")
        said = self.mounts.mount(["mount", "-t", "vfat", "-o", "loop", image], point)
        if said:
            self.skipTest("no vfat mount here: %s" % said)
        import fcntl
        set_attributes = 0x40047211  # FAT_IOCTL_SET_ATTRIBUTES

        def fat_store(path, word):
            fd = os.open(path, os.O_RDONLY)
            try:
                fcntl.ioctl(fd, set_attributes, struct.pack("<I", word | (0x10 if os.path.isdir(path) else 0)))
            finally:
                os.close(fd)
        self.fill(os.path.join(point, "tree"), fat_store)
        self.check(os.path.join(point, "tree"))


if __name__ == "__main__":
    t.enter_private_mount_namespace()
    t.main()

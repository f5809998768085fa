"""Drives from the mount table: a letter for each mounted file system, its facts
from statvfs and its label, the working directory and host paths on mounts, links
from one drive into another, and walks that stop at mount points.

Run as root, the file runs itself again in a mount namespace of its own
(unshare -m --propagation private), so nothing it mounts outlives it."""
import collections
import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tavtest as t  # noqa: E402

LETTER_TIME = 889870064  # 1998-03-14 10:07:44 UTC
LETTER_DATE = "   Date/Time : March, 14, 1998; 10:7:44."
SLACK = 65536  # clusters other runs may take or give back on a shared disk meanwhile


class MountTest(unittest.TestCase):
    """Each test mounts under a fresh directory of its own and takes its mounts down again."""

    def setUp(self):
        why = t.why_no_mounts()
        if why:
            self.skipTest(why)
        self.root = t.make_root()
        self.addCleanup(t.remove_mounted_root, self.root)
        self.mounts = t.Mounts()
        self.addCleanup(self.mounts.undo)
        self.before = t.drives()

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def next_letters(self, count=23):
        """The letters the next mounts should get: those after the last one given."""
        last = max(row[0] for row in self.before)
        return [chr(c) for c in range(ord(last) + 1, ord("Z") + 1)][:count]

    def tmpfs(self, *parts, size="1m"):
        point = self.path(*parts)
        self.mounts.tmpfs(point, size)
        return point

    def check_drive(self, lines, letter, mount, tree_bytes=None, label=None):
        """The drive lines of a report against statvfs and df of mount, read after the run."""
        got = t.drive_section(lines)
        expected = t.expected_drive_section(letter, mount, tree_bytes or 0, label)
        if tree_bytes is None:
            got, expected = got[1:], expected[1:]
        self.assertEqual(got, expected)
        vfs = os.statvfs(mount)
        self.assertEqual(t.df_bytes(mount), (vfs.f_blocks * vfs.f_frsize, vfs.f_bavail * vfs.f_frsize))

    def check_shared_drive(self, lines, letter, mount, low, high):
        """The same for a disk that other programs write to: free clusters between two readings."""
        got = t.drive_section(lines)
        expected = t.expected_drive_section(letter, mount, 0)
        self.assertEqual([got[i] for i in (1, 2, 5, 6)], [expected[i] for i in (1, 2, 5, 6)])
        free = int(got[3].rsplit("(", 1)[1].split()[0])
        self.assertTrue(low - SLACK <= free <= high + SLACK, (low, free, high))

    def image(self, name, megabytes):
        """An empty disk image that everyone may read."""
        image = self.path(name)
        with open(image, "wb") as f:
            f.truncate(megabytes << 20)
        os.chmod(image, 0o644)
        return image

    def free_clusters(self, mount):
        return os.statvfs(mount).f_bavail


class DriveFactsTest(MountTest):
    def ext4(self, point, label):
        image = self.image("ext4.img", 32)
        if subprocess.run(["mkfs.ext4", "-q", "-F", "-L", label, image], capture_output=True).returncode:
            return "mkfs.ext4 failed"
        return self.mounts.mount(["mount", "-o", "loop", image], point)

    def ext4_on_big_sectors(self, point, label):
        image = self.image("ext4-4k.img", 32)
        if subprocess.run(["mkfs.ext4", "-q", "-F", "-b", "4096", "-L", label, image], capture_output=True).returncode:
            return "mkfs.ext4 failed"
        loop = subprocess.run(["losetup", "-f", "--show", "--sector-size", "4096", image], capture_output=True)
        if loop.returncode:
            return "losetup: " + loop.stderr.decode().strip()
        device = loop.stdout.decode().strip()
        said = self.mounts.mount(["mount", device], point)
        subprocess.run(["losetup", "-d", device])  # a mounted device is freed when it is unmounted
        return said

    def btrfs_on_big_sectors(self, point, label):
        if not shutil.which("mkfs.btrfs"):
            return "mkfs.btrfs is not installed"
        image = self.image("btrfs-4k.img", 128)
        loop = subprocess.run(["losetup", "-f", "--show", "--sector-size", "4096", image], capture_output=True)
        if loop.returncode:
            return "losetup: " + loop.stderr.decode().strip()
        device = loop.stdout.decode().strip()
        self.addCleanup(subprocess.run, ["losetup", "-d", device])
        if subprocess.run(["mkfs.btrfs", "-q", "-f", "-L", label, device], capture_output=True).returncode:
            return "mkfs.btrfs failed"
        return self.mounts.mount(["mount", device], point)

    def ntfs(self, point, label):
        if not (shutil.which("mkntfs") and shutil.which("ntfs-3g")):
            return "ntfs-3g is not installed"
        if not os.path.exists("/dev/fuse"):
            return "no /dev/fuse"
        image = self.image("ntfs.img", 20)
        if subprocess.run(["mkntfs", "-F", "-Q", "-q", "-L", label, image], capture_output=True).returncode:
            return "mkntfs failed"
        return self.mounts.fuse(["ntfs-3g", "-o", "no_detach", image], point)

    def tmpfs_of(self, size):
        def make(point, label):
            return self.mounts.mount(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs"], point)
        return make

    def test_a_file_on_each_kind_of_volume(self):
        kinds = [
            # what, its mount point, how it is made, the label given to mkfs, the label the report shows
            ("a tmpfs of 64 MB", "tmpfs", self.tmpfs_of("64m"), None, None),
            ("a loop-mounted ext4 image", "ext4", self.ext4, "MYDATA", "MYDATA"),
            # a label of more than eleven characters is cut to them, as a DOS volume label holds no more
            ("ext4 on a loop device of 4096-byte sectors", "ext4-4k", self.ext4_on_big_sectors, "bigsectorvolume",
             "BIGSECTORVO"),
            ("an NTFS image under ntfs-3g", "ntfs", self.ntfs, "WinData", "WINDATA"),
            # btrfs files carry an anonymous device number: the sector is the mount source's
            ("btrfs on a loop device of 4096-byte sectors", "btrfs-4k", self.btrfs_on_big_sectors, "Btrfs Data Volume",
             "BTRFS DATA"),
        ]
        letters = iter(self.next_letters())
        for what, name, make, given, shown in kinds:
            with self.subTest(what):
                point = self.path(name)
                said = make(point, given)
                if said:
                    self.skipTest("cannot mount %s here: %s" % (what, said))
                letter = next(letters)
                self.assertEqual(t.letter_of(point, t.drives()), letter)
                t.write(os.path.join(point, "f.txt"), b"f" * 1234)
                os.sync()
                lines = t.report([os.path.join(point, "f.txt")])
                self.assertEqual(lines[2:4], [" \u25a0 File : %s:\\F.TXT" % letter, "   Size : 1234 bytes (1.21 Kb)."])
                self.check_drive(lines, letter, point, 1234, shown)
                if name.endswith("-4k"):
                    self.assertIn("   Bytes per sector : 4096.", lines)

    def test_the_ntfs_label_is_found_without_root(self):
        point = self.path("ntfs")
        said = self.ntfs(point, "WinData")
        if said:
            self.skipTest("cannot mount an NTFS image here: %s" % said)
        why = t.why_not_as_nobody()
        if why:
            self.skipTest(why)
        # the image may be read by others: libblkid probes it for an unprivileged user too
        result = t.run_as_nobody([point + "/"])
        self.assertIn(" \u25a0 Volume label : WINDATA.", result.stdout.decode().split("\n"))

    def test_a_label_in_libblkids_cache_is_found_and_the_cache_never_written(self):
        why = t.why_not_as_nobody()
        if why:
            self.skipTest(why)
        if not (shutil.which("mkntfs") and shutil.which("ntfs-3g") and os.path.exists("/dev/fuse")):
            self.skipTest("ntfs-3g is not installed or there is no /dev/fuse")
        image = self.image("cached.img", 20)
        os.chmod(image, 0o600)
        loop = subprocess.run(["losetup", "-f", "--show", image], capture_output=True)
        if loop.returncode:
            self.skipTest("losetup: " + loop.stderr.decode().strip())
        device = loop.stdout.decode().strip()
        self.addCleanup(subprocess.run, ["losetup", "-d", device])
        os.chmod(device, 0o600)  # neither the device nor its image may be read by the user
        self.assertEqual(subprocess.run(["mkntfs", "-F", "-Q", "-q", "-L", "Cached", device], capture_output=True).returncode, 0)
        point = self.path("cached")
        said = self.mounts.fuse(["ntfs-3g", "-o", "no_detach,allow_other", device], point)
        if said:
            self.skipTest("cannot mount the NTFS volume: " + said)
        # The cache where libblkid keeps it, on a tmpfs of this test's own: the machine's stays as it is.
        self.mounts.tmpfs("/run/blkid" if os.path.isdir("/run/blkid") else "/run", size="1m")
        cache = "/run/blkid/blkid.tab"
        os.makedirs("/run/blkid", exist_ok=True)
        subprocess.run(["blkid", device], check=True, capture_output=True)
        os.chmod(cache, 0o644)
        with open(cache, "rb") as f:
            before = (f.read(), os.stat(cache).st_mtime_ns)
        env = t.environment()
        trace = self.path("trace")
        result = subprocess.run(["strace", "-f", "-qq", "-e", "trace=open,openat", "-o", trace] + t.AS_NOBODY +
                                [t.BINARY, point + "/"], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
        self.assertIn(" \u25a0 Volume label : CACHED.", result.stdout.decode().split("\n"), result.stderr)
        with open(cache, "rb") as f:
            self.assertEqual((f.read(), os.stat(cache).st_mtime_ns), before)
        with open(trace) as f:
            opens = [line for line in f if cache in line]
        self.assertTrue(opens, "the cache was not read")
        self.assertFalse([line for line in opens if "O_WRONLY" in line or "O_RDWR" in line or "O_CREAT" in line],
                         opens)

    def ext4_with_bigalloc(self, point, label):
        image = self.image("bigalloc.img", 64)
        made = subprocess.run(["mkfs.ext4", "-q", "-F", "-O", "bigalloc", "-C", "65536", "-b", "4096", "-L", label,
                               image], capture_output=True)
        if made.returncode:
            return "mkfs.ext4 -O bigalloc: " + made.stderr.decode().strip()
        return self.mounts.mount(["mount", "-o", "loop", image], point)

    def tmpfs_named_after(self, source_of):
        """A tmpfs whose source text names an ext4 image or device labelled OTHERDISK."""
        def make(point, label):
            image = self.image("other-%s.img" % os.path.basename(point), 32)
            if subprocess.run(["mkfs.ext4", "-q", "-F", "-b", "4096", "-L", "OTHERDISK", image],
                              capture_output=True).returncode:
                return "mkfs.ext4 failed"
            source = source_of(image)
            if source is None:
                return "losetup failed"
            return self.mounts.mount(["mount", "-t", "tmpfs", "-o", "size=1m", source], point)
        return make

    def loop_device(self, image):
        loop = subprocess.run(["losetup", "-f", "--show", "--sector-size", "4096", image], capture_output=True)
        if loop.returncode:
            return None
        device = loop.stdout.decode().strip()
        self.addCleanup(subprocess.run, ["losetup", "-d", device])
        return device

    def test_the_cluster_sector_and_label_come_only_from_a_source_the_file_system_reads(self):
        cases = [
            # what, its mount point, how it is made, sectors per cluster, bytes per sector, cluster, label
            ("ext4 with bigalloc in clusters of 64 KiB", "bigalloc", self.ext4_with_bigalloc, 128, 512, 65536,
             "BIGALLOC"),
            ("a tmpfs whose source is an ext4 image", "tmpfs-image", self.tmpfs_named_after(lambda image: image),
             8, 512, 4096, "None"),
            ("a tmpfs whose source is a device of 4096-byte sectors", "tmpfs-device",
             self.tmpfs_named_after(self.loop_device), 8, 512, 4096, "None"),
        ]
        for what, name, make, sectors, sector, cluster, label in cases:
            with self.subTest(what):
                point = self.path(name)
                said = make(point, label)
                if said:
                    self.skipTest("cannot mount %s here: %s" % (what, said))
                t.write(os.path.join(point, "f.txt"), b"f")
                lines = t.report([point + "/"])
                vfs = os.statvfs(point)
                space = [line for line in lines if line.startswith("   Space : ")]
                self.assertEqual(len(space), 1, lines)
                self.assertTrue(space[0].endswith("(%d clusters)." % (vfs.f_blocks * vfs.f_frsize // cluster)),
                                space[0])
                self.assertIn("   Sectors per cluster : %d." % sectors, lines)
                self.assertIn("   Bytes per sector : %d." % sector, lines)
                self.assertIn(" \u25a0 Volume label : %s." % label, lines)

    def test_percent_to_disk_of_a_tree_on_a_small_mount(self):
        point = self.tmpfs("small", size="1m")
        t.write(os.path.join(point, "tree", "top.txt"), b"t" * 100000)
        t.write(os.path.join(point, "tree", "sub", "more.dat"), b"m" * 200000)
        t.write(os.path.join(point, "outside.dat"), b"o" * 50000)
        letter = self.next_letters()[0]
        lines = t.report([os.path.join(point, "tree", "top.txt")])
        self.assertEqual(lines[2], " \u25a0 File : %s:\\TREE\\TOP.TXT" % letter)
        self.assertEqual(lines[9], "   Size : 300000 bytes (292.97 Kb).")
        self.assertEqual(t.drive_section(lines)[0], "   Percent to disk : 28.610 %")
        self.check_drive(lines, letter, point, 300000)


class BlkidFilesTest(MountTest):
    """libblkid's cache and configuration, named by BLKID_FILE and BLKID_CONF or at its default
    place, are read only where they are regular files: a FIFO or a device there is no cache, and
    blocks no run. The volume is NTFS under ntfs-3g on a loop device, whose label the kernel does
    not report, so that each run asks the cache for it."""

    def setUp(self):
        super().setUp()
        if not (shutil.which("mkntfs") and shutil.which("ntfs-3g") and os.path.exists("/dev/fuse")):
            self.skipTest("ntfs-3g is not installed or there is no /dev/fuse")
        loop = subprocess.run(["losetup", "-f", "--show", self.image("blkid.img", 20)], capture_output=True)
        if loop.returncode:
            self.skipTest("losetup: " + loop.stderr.decode().strip())
        self.device = loop.stdout.decode().strip()
        self.addCleanup(subprocess.run, ["losetup", "-d", self.device])
        self.assertEqual(subprocess.run(["mkntfs", "-F", "-Q", "-q", "-L", "Probed", self.device],
                                        capture_output=True).returncode, 0)
        self.point = self.path("ntfs")
        said = self.mounts.fuse(["ntfs-3g", "-o", "no_detach", self.device], self.point)
        if said:
            self.skipTest("cannot mount the NTFS volume: " + said)
        # libblkid's own place for its cache, on a tmpfs of this test's own
        self.mounts.tmpfs("/run/blkid" if os.path.isdir("/run/blkid") else "/run", size="1m")
        os.makedirs("/run/blkid", exist_ok=True)

    def fifo(self, name):
        path = self.path(name)
        os.mkfifo(path)
        return path

    def cache(self, name, label):
        """A cache file that holds `label` for the device, which differs from the one on it."""
        path = self.path(name)
        rdev = os.stat(self.device).st_rdev
        t.write(path, ('<device DEVNO="0x%04x" TIME="1.1" LABEL="%s" TYPE="ntfs">%s</device>\n' %
                       (rdev, label, self.device)).encode())
        return path

    def config(self, name, cache_file):
        path = self.path(name)
        t.write(path, ("# blkid.conf\nSEND_UEVENT=no\n  CACHE_FILE=%s\n" % cache_file).encode())
        return path

    def test_a_fifo_or_device_named_as_its_cache_or_configuration_blocks_no_run(self):
        default = "/run/blkid/blkid.tab"
        cases = [
            # what, the environment, what is at libblkid's default place, the label shown
            ("BLKID_FILE names a FIFO", {"BLKID_FILE": self.fifo("file.fifo")}, None, "PROBED"),
            ("BLKID_FILE names a device", {"BLKID_FILE": "/dev/zero"}, None, "PROBED"),
            ("BLKID_CONF names a FIFO", {"BLKID_CONF": self.fifo("conf.fifo")}, None, "PROBED"),
            ("the configuration's cache is a FIFO", {"BLKID_CONF": self.config("c1.conf", self.fifo("c1.fifo"))},
             None, "PROBED"),
            ("the default cache is a FIFO", {}, "fifo", "PROBED"),
            # a regular cache is read before the probe: its label, not the volume's, is shown
            ("BLKID_FILE names a cache", {"BLKID_FILE": self.cache("file.tab", "FROMFILE")}, None, "FROMFILE"),
            ("the configuration names a cache", {"BLKID_CONF": self.config("c2.conf", self.cache("c2.tab", "FROMCONF"))},
             None, "FROMCONF"),
            ("the default cache", {}, "cache", "DEFAULTC"),
        ]
        for what, variables, at_default, label in cases:
            with self.subTest(what):
                if os.path.lexists(default):
                    os.unlink(default)
                if at_default == "fifo":
                    os.mkfifo(default)
                elif at_default == "cache":
                    shutil.move(self.cache("default.tab", "DEFAULTC"), default)
                env = t.environment(**variables)
                listed = t.run_until(["--drives"], 10, lambda: None, env=env)
                self.assertIsNotNone(listed, "tav --drives hangs")
                self.assertEqual(listed.returncode, 0, listed.stderr)
                rows = [row for row in t.drive_rows(listed.stdout.decode().split("\n")) if row[4] == self.point]
                self.assertEqual([row[3] for row in rows], [label])
                shown = t.run_until([self.point + "/"], 10, lambda: None, env=env)
                self.assertIsNotNone(shown, "tav on the volume hangs")
                self.assertEqual(shown.returncode, 0, shown.stderr)
                self.assertIn(" \u25a0 Volume label : %s." % label, shown.stdout.decode().split("\n"))


def find_counts(top):
    """Files, bytes and entered sub-directories of top as find -xdev counts them under the walk's
    rules: no hidden directory entered (read-only ones are), every entry that is not a directory a file.
    A mount point of the same file system (a bind mount) is pruned by its path, as -xdev misses it."""
    prune = ["-xdev", "(", "-type", "d", "-name", ".*", "-prune", ")", "-o"]
    for point, _, _ in t.mountinfo():
        if t.under(point, top) and point != top:
            prune += ["(", "-path", point, "-prune", ")", "-o"]

    def find(*rest):
        return subprocess.run(["find", top] + prune + list(rest), stdout=subprocess.PIPE, check=True,
                              timeout=60).stdout.decode().split()
    files = len(find("!", "-type", "d", "-print"))
    size = sum(int(s) for s in find("-type", "f", "-printf", "%s\\n"))
    device = str(os.stat(top).st_dev)
    dirs = sum(1 for d in find("-type", "d", "-printf", "%D\\n") if d == device) - 1
    return files, size, dirs


class WalkTest(MountTest):
    def test_a_mount_point_inside_the_walked_tree_is_not_entered(self):
        outer = self.tmpfs("outer", size="2m")
        tree = os.path.join(outer, "tree")
        t.write(os.path.join(tree, "top.txt"), b"t" * 1000)
        t.write(os.path.join(tree, "sub", "a.dat"), b"a" * 300)
        t.write(os.path.join(tree, ".hidden", "h.dat"), b"h" * 7)
        t.write(os.path.join(tree, "ro", "r.dat"), b"r" * 11)
        os.chmod(os.path.join(tree, "ro"), 0o555)
        os.symlink("top.txt", os.path.join(tree, "sub", "link"))
        os.mkfifo(os.path.join(tree, "sub", "fifo"))
        sock = socket.socket(socket.AF_UNIX)
        self.addCleanup(sock.close)
        sock.bind(os.path.join(tree, "sub", "sock"))
        inner = self.tmpfs("outer", "tree", "sub", "disk", size="1m")
        t.write(os.path.join(inner, "big.dat"), b"b" * 200000)
        t.write(os.path.join(inner, "deeper", "more.dat"), b"m" * 5000)
        t.write(self.path("elsewhere", "e.dat"), b"e" * 70000)
        said = self.mounts.mount(["mount", "--bind", self.path("elsewhere")], os.path.join(tree, "bound"))
        self.assertIsNone(said)
        t.write(os.path.join(outer, "beside", "s.dat"), b"s" * 900)  # on the tree's own file system
        said = self.mounts.mount(["mount", "--bind", os.path.join(outer, "beside")], os.path.join(tree, "same"))
        self.assertIsNone(said)
        files, size, dirs = find_counts(tree)
        self.assertEqual((files, size, dirs), (6, 1311, 2))  # top.txt, a.dat, r.dat, link, fifo, sock; sub, ro
        letter = self.next_letters()[0]
        lines = t.report([os.path.join(tree, "top.txt")])
        self.assertEqual(lines[8:12], [
            " \u25a0 Directory : %s:\\TREE\\" % letter,
            "   Size : %d bytes (1.28 Kb)." % size,
            "   Sub-directories : %d." % dirs,
            "   Files : %d;" % files,
        ])
        self.check_drive(lines, letter, outer, size)


    def test_a_file_mounted_over_a_file_is_that_file(self):
        # as container runtimes mount /etc/hostname, /etc/hosts and /etc/resolv.conf
        tree = self.path("etc")
        t.write(os.path.join(tree, "hostname"), b"underneath\n")
        t.write(os.path.join(tree, "other.txt"), b"o" * 5)
        t.write(self.path("over"), b"on top\n", mtime=LETTER_TIME)
        self.assertIsNone(self.mounts.mount(["mount", "--bind", self.path("over")], os.path.join(tree, "hostname")))
        lines = t.report([os.path.join(tree, "hostname")])
        self.assertEqual(lines[2:6], [" \u25a0 File : %s\\ETC\\HOSTNAME" % t.dos_path(self.root), "   Size : 7 bytes.",
                                      "   Attributes : None.", LETTER_DATE])
        self.assertIn("   Files : 2;", lines)
        self.assertIn("   Size : 12 bytes.", lines)


class LazilyUnmountedTest(MountTest):
    def test_a_working_directory_left_on_a_lazily_unmounted_file_system_is_no_directory_of_c(self):
        point = self.tmpfs("gone", size="1m")
        t.write(os.path.join(point, "sub", "f.txt"), b"f" * 30)
        script = 'cd "$1/sub" && umount -l "$1" && for a in f.txt . .. ./f.txt; do "$2" "$a"; echo "exit $?"; done'
        result = subprocess.run(["sh", "-c", script, "sh", point, t.BINARY], env=t.environment(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
        self.mounts.points.remove(point)  # gone already
        out = result.stdout.decode()
        self.assertEqual(out.count("exit 1"), 4, out)
        self.assertNotIn("Directory : C:\\", out)
        self.assertEqual(out.count("does not exist."), 4, out)


class LettersTest(MountTest):
    def test_nested_bound_and_blank_mounts_are_drives_of_their_own(self):
        t.write(self.path("src", "f.txt"), b"s" * 30)
        outer = self.tmpfs("a", size="8m")
        inner = self.tmpfs("a", "b", size="4m")
        t.write(os.path.join(outer, "f.txt"), b"o" * 10)
        t.write(os.path.join(inner, "f.txt"), b"i" * 20)
        bound = self.path("bind")
        self.assertIsNone(self.mounts.mount(["mount", "--bind", self.path("src")], bound))
        blank = self.tmpfs("my disk", size="2m")
        t.write(os.path.join(blank, "f.txt"), b"d" * 40)
        slash = self.tmpfs("back\\slash", size="3m")  # a "\" in a host path separates, so only DOS text reaches it
        t.write(os.path.join(slash, "f.txt"), b"s" * 50)
        a, b, bind, disk, back = self.next_letters(5)
        rows = t.drives()
        self.assertEqual(rows[:len(self.before)], self.before)
        self.assertEqual(rows[len(self.before):], [
            (a, "tmpfs", "8.00", "(no label)", outer),
            (b, "tmpfs", "4.00", "(no label)", inner),
            (bind, [k for p, k, _ in t.mountinfo() if p == bound][-1], t.size_mb(bound), "(no label)", bound),
            (disk, "tmpfs", "2.00", "(no label)", blank),
            (back, "tmpfs", "3.00", "(no label)", slash),
        ])
        cases = [
            # argument, working directory, what the report names, its size, the drive and its mount point
            (os.path.join(outer, "f.txt"), "/", "File : %s:\\F.TXT" % a, 10, a, outer),
            (os.path.join(inner, "f.txt"), "/", "File : %s:\\F.TXT" % b, 20, b, inner),
            (inner, "/", "Directory : %s:\\" % b, 20, b, inner),
            (os.path.join(blank, "f.txt"), "/", "File : %s:\\F.TXT" % disk, 40, disk, blank),
            ("f.txt", slash, "File : %s:\\F.TXT" % back, 50, back, slash),
            (os.path.join(bound, "f.txt"), "/", "File : %s:\\F.TXT" % bind, 30, bind, bound),
            (self.path("src", "f.txt"), "/", "File : %s\\SRC\\F.TXT" % t.dos_path(self.root), 30, "C", "/"),
        ]
        for arg, cwd, shown, size, letter, point in cases:
            with self.subTest(arg=arg, cwd=cwd):
                low = self.free_clusters(point)
                lines = t.report([arg], cwd=cwd)
                high = self.free_clusters(point)
                self.assertEqual(t.title(lines), shown)
                self.assertEqual(lines[3], "   Size : %d bytes." % size)
                if point in (outer, inner, blank, slash):
                    self.check_drive(lines, letter, point, size)
                else:
                    self.check_shared_drive(lines, letter, point, min(low, high), max(low, high))

    def test_thirty_mounts_fill_the_letters_and_the_rest_stay_directories(self):
        points = []
        for i in range(30):
            points.append(self.tmpfs("m%02d" % i, size="%dk" % (256 + 64 * i)))
            t.write(os.path.join(points[-1], "f.txt"), b"x" * (i + 1))
        letters = self.next_letters()
        rows = t.drives()
        self.assertEqual(rows, self.before + [(letter, "tmpfs", t.size_mb(point), "(no label)", point)
                                              for letter, point in zip(letters, points)])
        rest = points[len(letters):]
        self.assertGreater(len(rest), 0)
        # a target on a mount without a letter takes Z:, with that mount's facts
        lines = t.report([os.path.join(rest[-1], "f.txt")])
        self.assertEqual(lines[2:4], [" \u25a0 File : Z:\\F.TXT", "   Size : 30 bytes."])
        self.check_drive(lines, "Z", rest[-1], 30)
        # so does the working directory's drive
        lines = t.report(["f.txt"], cwd=rest[-2])
        self.assertEqual(lines[2:4], [" \u25a0 File : Z:\\F.TXT", "   Size : 29 bytes."])
        self.check_drive(lines, "Z", rest[-2], 29)
        # the working directory's, the target's and the information file's drives all need one
        t.write(os.path.join(rest[-3], "extfile.inf"), "TXT: Text on a drive of its own\r\n")
        lines = t.report([os.path.join(rest[-1], "f.txt")], cwd=rest[-2],
                         env=t.environment(TAV=rest[-3] + "/"))
        self.assertEqual(lines[2], " \u25a0 File : Z:\\F.TXT")
        self.assertEqual(lines[7], "   Definition : Text on a drive of its own.")
        self.check_drive(lines, "Z", rest[-1], 30)

    def test_a_later_mount_does_not_move_earlier_letters(self):
        first = self.tmpfs("late", "s1", size="1m")
        second = self.tmpfs("late", "s2", size="2m")
        one, two, three = self.next_letters(3)
        self.assertEqual(t.drives()[len(self.before):], [(one, "tmpfs", "1.00", "(no label)", first),
                                                         (two, "tmpfs", "2.00", "(no label)", second)])
        t.write(os.path.join(first, "under.txt"), "under")
        self.tmpfs("late", "s1", size="3m")  # on top of the first: it keeps the first one's place
        t.write(os.path.join(first, "top.txt"), "top")
        early = self.tmpfs("a", size="5m")  # sorts before the others, mounted after them
        self.assertEqual(t.drives()[len(self.before):], [(one, "tmpfs", "3.00", "(no label)", first),
                                                         (two, "tmpfs", "2.00", "(no label)", second),
                                                         (three, "tmpfs", "5.00", "(no label)", early)])
        lines = t.report([first])
        self.assertEqual(lines[2:4], [" \u25a0 Directory : %s:\\" % one, "   Size : 3 bytes."])
        self.check_drive(lines, one, first, 3)

    def test_kernel_file_systems_and_mounts_below_proc_and_sys_get_no_letter(self):
        made = []
        # devtmpfs is left to /dev, where the table always has it: a second view of it is the host's own
        for kind in sorted(t.KERNEL_TYPES - {"autofs", "cgroup", "devtmpfs"}):
            if not self.mounts.mount(["mount", "-t", kind, kind], self.path("kernel", kind)):
                made.append(kind)
        if not {"proc", "sysfs"} <= set(made):
            self.skipTest("cannot mount proc and sysfs here (mounted: %s)" % made)
        below = [self.path("kernel", "proc", "driver"), self.path("kernel", "sysfs", "kernel"), "/proc/driver"]
        for point in below:
            if os.path.isdir(point):
                self.mounts.tmpfs(point)
        on_file = self.path("on-file")
        t.write(on_file, "mounted on")
        t.write(self.path("a-file"), "a file")
        self.assertIsNone(self.mounts.mount(["mount", "--bind", self.path("a-file")], on_file))
        last = self.tmpfs("last")
        self.assertEqual(t.drives(), self.before + [(self.next_letters()[0], "tmpfs", "1.00", "(no label)", last)],
                         "mounted: %s" % made)

    def test_a_mount_below_an_automount_point_gets_a_letter(self):
        point = self.path("auto")
        os.makedirs(point)
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        options = "fd=%d,pgrp=%d,minproto=5,maxproto=5,indirect" % (write_end, os.getpgrp())
        result = subprocess.run(["mount", "-t", "autofs", "-o", options, "tav-auto", point], pass_fds=(write_end,),
                                capture_output=True)
        os.close(write_end)
        if result.returncode:
            self.skipTest("cannot mount autofs here: %s" % result.stderr.decode().strip())
        self.mounts.points.append(point)
        os.mkdir(os.path.join(point, "home"))  # this process is the automount daemon
        home = self.tmpfs("auto", "home")
        self.assertEqual(t.drives(), self.before + [(self.next_letters()[0], "tmpfs", "1.00", "(no label)", home)])

    def test_the_drive_table_is_listed_exactly(self):
        image = self.image("ext4.img", 16)
        subprocess.run(["mkfs.ext4", "-q", "-F", "-L", "TABLE", image], check=True, capture_output=True)
        labels = {}
        said = self.mounts.mount(["mount", "-o", "loop", image], self.path("ext4"))
        if not said:
            labels[self.path("ext4")] = "TABLE"
        self.tmpfs("one", size="1m")
        self.tmpfs("my disk", size="2m")
        self.tmpfs("back\\slash", size="2m")
        os.makedirs(self.path("data"))
        self.mounts.mount(["mount", "--bind", self.path("data")], self.path("bound"))
        self.tmpfs("one", size="3m")
        self.mounts.mount(["mount", "-t", "mqueue", "mqueue"], self.path("queues"))
        self.mounts.mount(["mount", "-t", "proc", "proc"], self.path("proc"))
        self.mounts.tmpfs(self.path("proc", "driver"))
        labels.update((row[4], row[3]) for row in self.before)
        expected = [(letter, kind, t.size_mb(point), labels.get(point, "(no label)"), point)
                    for letter, kind, point in t.expected_drives()]
        self.assertEqual(t.drives(), expected)


class FirstLevelMountTest(MountTest):
    """A drive mounted on a directory of "/" (as /home often is), the working directory on it."""

    def setUp(self):
        super().setUp()
        used = [os.path.realpath(p) for p in (t.BINARY, __file__, sys.executable, os.getcwd())]
        for top in ("/srv", "/opt", "/media", "/home"):
            if os.path.isdir(top) and not os.path.islink(top) and not os.path.ismount(top) and \
                    not any(t.under(p, top) for p in used):
                break
        else:
            self.skipTest("no first-level directory to mount on")
        self.top = top
        self.mounts.tmpfs(top, "2m")
        t.write(os.path.join(top, "alice", "docs", "notes.txt"), b"n" * 50)
        os.utime(top, (LETTER_TIME, LETTER_TIME))
        self.letter = self.next_letters()[0]
        self.dos_top = self.top[1:].upper()

    def test_the_working_directory_on_a_mount_names_its_drive(self):
        docs = os.path.join(self.top, "alice", "docs")
        lines = t.report(["notes.txt"], cwd=docs)
        self.assertEqual(lines[2:4], [" \u25a0 File : %s:\\ALICE\\DOCS\\NOTES.TXT" % self.letter,
                                      "   Size : 50 bytes."])
        self.check_drive(lines, self.letter, self.top, 50)
        lines = t.report([self.letter + ":"], cwd=docs)
        self.assertEqual(t.title(lines), "Directory : %s:\\ALICE\\DOCS\\" % self.letter)

    def test_dot_dot_climbs_out_of_the_mount_to_drive_c(self):
        if os.stat(self.root).st_dev != os.stat("/").st_dev:
            self.skipTest("the test's directory is not on the file system of /")
        t.write(self.path("c", "hostname"), b"climbed\n")
        low = self.free_clusters("/")
        lines = t.report(["../.." + self.path("c", "hostname")], cwd=os.path.join(self.top, "alice"))
        high = self.free_clusters("/")
        self.assertEqual(lines[2:4], [" \u25a0 File : %s\\C\\HOSTNAME" % t.dos_path(self.root), "   Size : 8 bytes."])
        self.check_shared_drive(lines, "C", "/", min(low, high), max(low, high))

    def test_each_form_of_the_drive_root(self):
        alice = os.path.join(self.top, "alice")
        cases = [
            # argument, working directory
            (self.letter + ":\\", "/"),
            ("\\", alice),
            (self.top, "/"),                      # a mount point is its drive's root
            (self.top + "/", alice),
            (alice + "/..", "/"),
            ("alice/..", self.top),
            ("alice\\..", self.top),                      # DOS text through ".." to the root
            (self.letter + ":\\alice\\docs\\..\\..", "/"),
            (".", self.top),
            ("..", alice),
            (self.dos_top, "/"),                  # the mount point reached through DOS text
            (self.letter + ":", "/"),             # C: is current, so the drive's current directory is its root
        ]
        for arg, cwd in cases:
            with self.subTest(arg=arg, cwd=cwd):
                lines = t.report([arg], cwd=cwd)
                self.assertEqual(lines[2:6], [" \u25a0 Directory : %s:\\" % self.letter, "   Size : 50 bytes.",
                                              "   Attributes : None.", LETTER_DATE])
                self.check_drive(lines, self.letter, self.top, 50)


class LinksAcrossDrivesTest(MountTest):
    def test_links_from_one_drive_into_another(self):
        disk = self.tmpfs("disk", size="1m")
        t.write(os.path.join(disk, "docs", "notes.txt"), b"n" * 60)
        t.write(os.path.join(disk, "docs", "more.txt"), b"m" * 40)
        t.write(self.path("here", "local.txt"), b"l" * 5)
        os.symlink(os.path.join(disk, "docs"), self.path("dlink"))
        os.symlink(os.path.join(disk, "docs", "notes.txt"), self.path("flink"))
        os.symlink(disk, self.path("mlink"))
        os.symlink(self.path("here"), os.path.join(disk, "back"))
        letter = self.next_letters()[0]
        root = t.dos_path(self.root)
        cases = [
            # argument, what the report names, the size shown, its drive (None: C:, which others write)
            (["dlink"], "Directory : %s:\\DOCS\\" % letter, 100, letter),
            (["mlink"], "Directory : %s:\\" % letter, 100, letter),
            ([self.path("dlink", "notes.txt")], "File : %s:\\DOCS\\NOTES.TXT" % letter, 60, letter),
            (["dlink/notes.txt"], "File : %s:\\DOCS\\NOTES.TXT" % letter, 60, letter),
            (["flink"], "File : %s\\FLINK" % root, 0, None),  # a link to a file stays the link
            ([os.path.join(disk, "back", "local.txt")], "File : %s\\HERE\\LOCAL.TXT" % root, 5, None),
        ]
        for args, shown, size, drive in cases:
            with self.subTest(args):
                low = self.free_clusters("/")
                lines = t.report(args, cwd=self.root)
                high = self.free_clusters("/")
                self.assertEqual(t.title(lines), shown)
                self.assertEqual(lines[3], "   Size : %d bytes." % size)
                if drive:
                    self.check_drive(lines, drive, disk, 100)
                else:
                    self.check_shared_drive(lines, "C", "/", min(low, high), max(low, high))


class StalledFuseTest(MountTest):
    """FUSE file systems served by the test (t.FuseServer) that stop answering: whatever of
    them a run meets, it ends, where a wait of tav's on them is bounded by 1.5 s."""

    def setUp(self):
        super().setUp()
        if not os.path.exists("/dev/fuse"):
            self.skipTest("no /dev/fuse")
        self.servers = []
        self.addCleanup(self.stop_serving)

    def serve(self, point):
        try:
            server = t.FuseServer(point)
        except OSError as e:
            self.skipTest("cannot mount FUSE here: %s" % e)
        self.servers.append(server)
        return server

    def stop_serving(self):
        """Ends every connection, so that nothing waits on them any more, and unmounts them."""
        while self.servers:
            self.servers.pop().close()

    def run_broken_into(self, args, env, after):
        """tav's output and exit status where a SIGINT is sent `after` seconds from its start
        (None: none is sent), and how long it took to end after the signal."""
        process = subprocess.Popen([t.BINARY] + args, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if after is not None:
            time.sleep(after)
            process.send_signal(signal.SIGINT)
        sent = time.monotonic()
        try:
            out, err = process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.stop_serving()
            process.kill()
            process.communicate()
            self.fail("tav %s hangs" % args)
        return out, err, process.returncode, time.monotonic() - sent

    def tree(self, place):
        tree = os.path.join(place, "tree")
        t.write(os.path.join(tree, "notes.txt"), b"notes")
        t.write(os.path.join(tree, "sub", "a.txt"), b"aa")
        return tree

    # Each case makes its mounts in `place` and gives tav's arguments, its environment, what
    # of its output is compared and what that should be.

    def mounted_in_the_tree(self, place):
        tree = self.tree(place)
        self.serve(os.path.join(tree, "stalled")).stall()
        return [os.path.join(tree, "notes.txt")], None, counts, ["   Sub-directories : 1.", "   Files : 2;"]

    def stalled_inside_a_fuse_tree(self, place):
        # The walked tree is itself on FUSE, where each entry is looked up and held as a path:
        # that crosses into the stalled mount's root as a stat does, and asks it nothing.
        live = self.serve(os.path.join(place, "live"))
        live.TREE[live.ROOT].update({"inner": 100, "notes.txt": live.FILE})
        live.TREE[100] = {}
        self.serve(os.path.join(place, "live", "inner")).stall()
        return ([os.path.join(place, "live", "notes.txt")], None, counts,
                ["   Sub-directories : 1.", "   Files : 2;"])

    def nested_in_it_elsewhere(self, place):
        tree = self.tree(place)
        stalled = self.serve(os.path.join(place, "stalled"))
        self.mounts.tmpfs(os.path.join(place, "stalled", "sub"))
        stalled.stall()
        return [os.path.join(tree, "notes.txt")], None, counts, ["   Sub-directories : 1.", "   Files : 2;"]

    def linked_from_the_tree(self, place):
        # Links into a stalled mount, and links whose ways cross a healthy one in every shape
        # a way takes: each is what following it gives, but the one below the stalled root.
        tree = self.tree(place)
        disk = os.path.join(place, "disk")
        self.mounts.tmpfs(disk)
        t.write(os.path.join(disk, "dir", "d.txt"))
        t.write(os.path.join(disk, "file"))
        os.symlink("dir", os.path.join(disk, "ldir"))
        os.symlink(os.path.join(tree, "loop"), os.path.join(disk, "loop"))
        crossing = {
            # name in the tree: target
            "dir": os.path.join(disk, "dir"), "file": os.path.join(disk, "file"),
            "up": os.path.join(disk, "dir", ".."), "through": os.path.join(disk, "ldir", "..", "file"),
            "relative": os.path.join("..", "disk", "ldir"), "chained": "dir", "trailing": os.path.join(disk, "dir") + "/",
            "dangling": os.path.join(disk, "none"), "loop": os.path.join(disk, "loop"),
            "dotted": os.path.join(disk, "file", "."),
        }
        for name, target in crossing.items():
            os.symlink(target, os.path.join(tree, name))
        to_files = [name for name in crossing if not os.path.isdir(os.path.join(tree, name))]
        self.assertEqual(sorted(to_files), ["dangling", "dotted", "file", "loop", "through"])
        stalled = self.serve(os.path.join(place, "stalled"))
        os.symlink(os.path.join(place, "stalled", "sub"), os.path.join(tree, "below"))  # given up: a file
        os.symlink(os.path.join(place, "stalled"), os.path.join(tree, "root"))  # its root needs no answer
        stalled.stall()
        return ([os.path.join(tree, "notes.txt")], None, counts,
                ["   Sub-directories : 1.", "   Files : %d;" % (2 + len(to_files) + 1)])

    def mounted_after_the_start(self, place):
        # The walk's own lookup through a link into a second server mounts a stalled one
        # in a directory the walk lists later (one walker, so the order is the walk's).
        tree = self.tree(place)
        os.makedirs(os.path.join(tree, "sub", "late"))
        trigger = self.serve(os.path.join(place, "trigger"))
        os.symlink(os.path.join(place, "trigger", "sub"), os.path.join(tree, "alink"))
        late = []

        def mount_late(name):
            if name == "sub" and not late:
                late.append(self.serve(os.path.join(tree, "sub", "late")))
                late[0].stall()
        trigger.on_lookup = mount_late
        return ([os.path.join(tree, "notes.txt")], t.environment(TAV_WORKERS="0"),
                lambda lines: (counts(lines), len(late)), (["   Sub-directories : 1.", "   Files : 2;"], 1))

    def listed_as_drives(self, place):
        stalled = self.serve(os.path.join(place, "stalled"))
        nested = os.path.join(place, "stalled", "sub")
        self.mounts.tmpfs(nested)
        after = os.path.join(place, "after")
        self.mounts.tmpfs(after)
        stalled.stall()
        first, second, third = self.next_letters(3)
        return ["--drives"], None, lambda lines: t.drive_rows(lines)[len(self.before):], [
            (first, "fuse", "0.00", "(no label)", os.path.join(place, "stalled")),  # not ready
            (second, "tmpfs", "0.00", "(no label)", nested),  # reached only through it
            (third, "tmpfs", "1.00", "(no label)", after),
        ]

    def a_second_argument_in_it(self, place):
        tree = self.tree(place)
        self.serve(os.path.join(place, "stalled")).stall()
        return ([os.path.join(tree, "notes.txt"), os.path.join(place, "stalled", "sub", "a.txt")], None, counts,
                ["   Sub-directories : 1.", "   Files : 2;"])

    def test_a_stalled_mount_hangs_no_run(self):
        cases = [
            ("a stalled mount in the walked tree", self.mounted_in_the_tree),
            ("a mount inside a stalled one, the target elsewhere", self.nested_in_it_elsewhere),
            ("a stalled mount inside a walked FUSE tree", self.stalled_inside_a_fuse_tree),
            ("links in the walked tree into a stalled mount", self.linked_from_the_tree),
            ("a stalled mount made in the walked tree after the start", self.mounted_after_the_start),
            ("--drives with a stalled mount", self.listed_as_drives),
            ("an ignored second argument in a stalled mount", self.a_second_argument_in_it),
        ]
        refuse = os.environ.get("TAV_REFUSE_SYSCALL")
        # as it runs, and where openat2 is refused, as kernels before 5.6 and some sandboxes do
        for prefix in ([], [refuse, "437", "ENOSYS"] if refuse else None):
            for what, arrange in cases:
                with self.subTest(what, prefix=prefix):
                    if prefix is None:
                        self.skipTest("no refuse_syscall helper (TAV_REFUSE_SYSCALL)")
                    try:
                        args, env, picked, expected = arrange(self.path("%s%d" % (arrange.__name__, len(prefix))))
                        result = t.run_until(args, 20, self.stop_serving, env=env, prefix=prefix)
                        self.assertIsNotNone(result, "tav %s hangs" % args)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        self.assertEqual(picked(result.stdout.decode().split("\n")), expected)
                    finally:
                        self.stop_serving()
                        self.mounts.undo()


    def test_a_helper_given_up_keeps_no_other_drive_busy(self):
        # tav runs in the walked tree, on a drive of its own, with a link into a stalled
        # mount: once it ends, the helper it gave up still waits, and that drive is free.
        disk = self.path("disk")
        self.mounts.tmpfs(disk)
        tree = self.tree(disk)
        self.serve(self.path("stalled")).stall()
        os.symlink(self.path("stalled", "sub"), os.path.join(tree, "below"))
        result = t.run_until([os.path.join(tree, "notes.txt")], 20, self.stop_serving, cwd=tree)
        self.assertIsNotNone(result, "tav hangs")
        self.assertEqual(counts(result.stdout.decode().split("\n")), ["   Sub-directories : 1.", "   Files : 3;"])
        unmounted = subprocess.run(["umount", disk], stderr=subprocess.PIPE)
        self.assertEqual(unmounted.returncode, 0, unmounted.stderr)
        self.mounts.points.remove(disk)

    def test_a_way_handed_to_the_helper_keeps_its_place_and_its_count_of_links(self):
        # A way into a live FUSE mount goes on to a stalled one: the helper left waiting there
        # holds nothing of the live mount. And the links met before the way was handed on
        # count towards the kernel's 40, as they would on one way.
        tree = self.tree(self.path("walked"))
        live = self.serve(self.path("live"))
        self.serve(self.path("dead")).stall()
        os.symlink(self.path("live", "sub", "..", "..", "dead", "sub"), os.path.join(tree, "onward"))
        other = self.path("other")
        self.mounts.tmpfs(other)
        os.makedirs(os.path.join(other, "d"))
        expected_files = 2 + 1  # notes.txt, sub/a.txt, and the link given up
        for before, after in ((30, 14), (20, 10)):
            name = "chain%d_%d" % (before, after)
            for i in range(after):  # k0 -> k1 -> ... -> d, reached through the live mount
                target = os.path.join(other, "%sk%d" % (name, i + 1)) if i + 1 < after else os.path.join(other, "d")
                os.symlink(target, os.path.join(other, "%sk%d" % (name, i)))
            os.symlink(os.path.join(live.point, "sub", "..", "..", "other", "%sk0" % name),
                       os.path.join(other, "%sc%d" % (name, before - 1)))
            for i in range(before - 1):
                os.symlink(os.path.join(other, "%sc%d" % (name, i + 1)), os.path.join(other, "%sc%d" % (name, i)))
            os.symlink(os.path.join(other, "%sc0" % name), os.path.join(tree, name))
            if not os.path.isdir(os.path.join(tree, name)):  # more than 40 links: a file
                expected_files += 1
        self.assertEqual(expected_files, 4)
        result = t.run_until([os.path.join(tree, "notes.txt")], 20, self.stop_serving, env=t.environment(TAV_WORKERS="0"))
        self.assertIsNotNone(result, "tav hangs")
        self.assertEqual(counts(result.stdout.decode().split("\n")),
                         ["   Sub-directories : 1.", "   Files : %d;" % expected_files])
        live.stopping.set()  # the live server's connection ends; a helper holding it would keep it busy
        live.thread.join()
        os.close(live.fd)
        live.fd = -1
        unmounted = subprocess.run(["umount", live.point], stderr=subprocess.PIPE)
        self.assertEqual(unmounted.returncode, 0, unmounted.stderr)

    def test_a_break_is_seen_at_once_whatever_waits_on_stalled_mounts(self):
        # Six stalled mounts, each given up after its bound in turn: a Ctrl-C in the second
        # bound ends the run at once, not after the bounds still to come.
        tree = self.tree(self.path("walked"))
        for i in range(6):
            self.serve(self.path("stalled%d" % i))
            for j in range(50):
                os.symlink(self.path("stalled%d" % i, "sub", "x%d" % j), os.path.join(tree, "l%d_%02d" % (i, j)))
        for server in self.servers:
            server.stall()
        for args in ([os.path.join(tree, "notes.txt")], ["--drives"]):
            for workers in ("0", "8"):
                with self.subTest(args=args, workers=workers):
                    out, _, status, waited = self.run_broken_into(args, t.environment(TAV_WORKERS=workers), 2.0)
                    self.assertEqual(status, 255, out[-300:])
                    self.assertIn(b"^C", out)
                    self.assertLess(waited, 1.0, "the break took %.2f s" % waited)

    def test_an_information_file_in_a_stalled_mount_is_not_found_after_the_bound(self):
        # The server answers nothing past its root: TAV there, as a host path or as DOS text,
        # gives the definition line of a file not found, and a Ctrl-C ends the wait at once.
        tree = self.tree(self.path("walked"))
        stalled = self.serve(self.path("stalled"))
        letter = self.next_letters()[0]
        stalled.stall()
        for tav in (self.path("stalled", "sub") + "/", self.path("stalled") + "/", "%s:\\SUB\\" % letter):
            for interrupted in (False, True) if tav.endswith("sub/") else (False,):
                with self.subTest(TAV=tav, interrupted=interrupted):
                    out, err, status, waited = self.run_broken_into(
                        [os.path.join(tree, "notes.txt")], t.environment(TAV=tav), 0.5 if interrupted else None)
                    lines = out.decode().split("\n")
                    if interrupted:
                        self.assertEqual(status, 255, out[-300:])
                        self.assertLess(waited, 1.0)
                        continue
                    self.assertEqual(status, 0, err)
                    definition = [line for line in lines if line.startswith("   Definition : ")]
                    self.assertEqual(len(definition), 1, lines)
                    self.assertTrue(definition[0].startswith('   Definition : (Information file "'), definition[0])
                    self.assertEqual(counts(lines), ["   Sub-directories : 1.", "   Files : 2;"])


class LinksUnderLimitsTest(MountTest):
    """Links into local mounts are followed by tav itself, holding no descriptor and starting no
    process: no limit on processes, threads or open files changes a count. Only a way into a
    file system that may stop answering needs the look-up helper; where none can start, such a
    link counts as a file, as one into a drive that does not answer does."""

    def test_no_limit_changes_the_count_of_links_into_local_mounts(self):
        if not os.path.exists("/dev/fuse"):
            self.skipTest("no /dev/fuse")
        tree = self.path("tree")
        for name in ("a.txt", "b.txt", "c.txt"):
            t.write(os.path.join(tree, name), b"x")
        disk = self.tmpfs("disk")
        os.makedirs(os.path.join(disk, "dir", "inner"))
        t.write(os.path.join(disk, "dir", "file"))
        for name, target in {
            "absolute": os.path.join(disk, "dir"), "up": os.path.join(disk, "dir", "inner", ".."),
            "root": disk, "relative": os.path.join("..", "disk", "dir"), "chained": "absolute",
            "to_a_file": os.path.join(disk, "dir", "inner", "..", "file"),
        }.items():
            os.symlink(target, os.path.join(tree, name))
        try:
            live = t.FuseServer(self.path("live"))
        except OSError as e:
            self.skipTest("cannot mount FUSE here: %s" % e)
        self.addCleanup(live.close)
        os.symlink(os.path.join(live.point, "sub"), os.path.join(tree, "remote"))  # needs the helper
        os.chmod(self.root, 0o755)
        cgroup = t.PidsCgroup(1)
        self.addCleanup(cgroup.remove)

        def nofile(count):
            return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (count, count))
        nobody = t.why_not_as_nobody()
        sanitized = "a sanitizer's runtime needs descriptors of its own (a pipe to probe memory)" \
            if os.environ.get("TAV_SANITIZED") == "1" else None
        cases = [
            # what limits the run, the command's prefix, its preexec_fn, the files counted (None:
            # the link that needs the helper may count either way), why it cannot run
            ("no limit", [], None, 4, None),
            ("pids.max 1", [], cgroup.path and cgroup.join, 5, cgroup.why),
            ("RLIMIT_NPROC 1 as uid 65534", t.AS_NOBODY + ["prlimit", "--nproc=1:1", "--"], None, 5, nobody),
            ("RLIMIT_NOFILE 5", [], nofile(5), None, sanitized),
            ("RLIMIT_NOFILE 4", [], nofile(4), None, sanitized),
        ]
        for what, prefix, limit, files, why in cases:
            for workers in ("0", "4"):
                with self.subTest(what, workers=workers):
                    if why:
                        self.skipTest(why)
                    result = subprocess.run(prefix + [t.BINARY, os.path.join(tree, "a.txt")], preexec_fn=limit,
                                            env=t.environment(TAV_WORKERS=workers), stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    got = counts(result.stdout.decode().split("\n"))
                    self.assertEqual(got[0], "   Sub-directories : 0.")
                    self.assertIn(got[1], ["   Files : %d;" % n for n in ([files] if files else [4, 5])])
class FuseFiguresTest(MountTest):
    """A FUSE volume that reports more bytes than a signed 64-bit count holds (network and
    object stores say "unlimited" as 2^64 - 1 blocks): its bytes hold 2^63 - 1, and its
    clusters are those bytes over the cluster, in the report and in --drives."""

    def test_more_bytes_than_a_count_holds(self):
        if not os.path.exists("/dev/fuse"):
            self.skipTest("no /dev/fuse")
        most = "   Space : 9007199254740992.00 Kb or 8796093022208.00 Mb (2251799813685247 clusters)."
        cases = [
            # what, statfs's blocks (total, free, available), the Space line, the Free line
            ("2^64 - 1 blocks", (2**64 - 1,) * 3, most, most.replace("Space", "Free")),
            ("2^52 blocks", (2**52, 2**20, 2**20), most,
             "   Free : 4194304.00 Kb or 4096.00 Mb (1048576 clusters)."),
            ("1000 blocks", (1000, 600, 600), "   Space : 4000.00 Kb or 3.91 Mb (1000 clusters).",
             "   Free : 2400.00 Kb or 2.34 Mb (600 clusters)."),
        ]
        for what, blocks, space, free in cases:
            with self.subTest(what):
                point = self.path(what.replace(" ", "_"))
                try:
                    server = t.FuseServer(point)
                except OSError as e:
                    self.skipTest("cannot mount FUSE here: %s" % e)
                self.addCleanup(server.close)
                server.blocks = blocks
                result = t.run_until([point + "/"], 20, server.close)
                self.assertIsNotNone(result, "tav hangs")
                # a line longer than the screen's 80 columns goes on in the next row
                text = result.stdout.decode()
                lines = "".join(line if len(line) == 80 else line + "\n" for line in text.split("\n")).split("\n")
                self.assertIn(space, lines, text)
                self.assertIn(free, lines, text)
                size = space.split(" or ")[1].split(" Mb")[0]
                self.assertEqual([row[2] for row in t.drives() if row[4] == point], [size])
                server.close()


class FuseNamelessEntryTest(MountTest):
    """A FUSE server's readdir entry whose name is one NUL byte has no name: it is no entry,
    neither a sub-directory nor a file of the tree."""

    def test_an_entry_without_a_name_is_no_entry(self):
        if not os.path.exists("/dev/fuse"):
            self.skipTest("no /dev/fuse")
        root, sub = t.FuseServer.ROOT, t.FuseServer.SUB
        cases = [
            # what, the directory that lists it, the node it stands for, the tree's counts
            ("a nameless directory in a walked directory", sub, 50, ["   Sub-directories : 1.", "   Files : 1;"]),
            ("a nameless file in a walked directory", sub, t.FuseServer.FILE,
             ["   Sub-directories : 1.", "   Files : 1;"]),
            ("a nameless directory in the target", root, 50, ["   Sub-directories : 1.", "   Files : 1;"]),
        ]
        for what, parent, node, counted in cases:
            with self.subTest(what):
                point = self.path("fuse%d-%d" % (parent, node))
                try:
                    server = t.FuseServer(point)
                except OSError as e:
                    self.skipTest("cannot mount FUSE here: %s" % e)
                self.addCleanup(server.close)
                server.TREE[50] = {}
                server.TREE[parent]["\0"] = node
                result = t.run_until([point + "/"], 20, server.close)
                self.assertIsNotNone(result, "tav hangs")
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = result.stdout.decode().split("\n")
                self.assertEqual([line for line in lines if line.startswith(("   Sub-directories", "   Files"))],
                                 counted)
                server.close()


class FuseRoundTripTest(MountTest):
    """A FUSE server that keeps no name for a moment is asked about each file as often as a
    stat asks: one lookup, then its stored attributes, and nothing else."""

    def test_each_file_costs_one_lookup_and_one_attribute_read(self):
        if not os.path.exists("/dev/fuse"):
            self.skipTest("no /dev/fuse")
        refuse = os.environ.get("TAV_REFUSE_SYSCALL")
        for workers in ("0", "4"):
            # also with getxattrat refused, as kernels before 6.13 refuse it
            for prefix in ([], [refuse, "464", "ENOSYS"] if refuse else None):
                with self.subTest(workers=workers, prefix=prefix):
                    if prefix is None:
                        self.skipTest("no refuse_syscall helper (TAV_REFUSE_SYSCALL)")
                    point = self.path("fuse%s%d" % (workers, len(prefix)))
                    try:
                        server = t.FuseServer(point, more=40)
                    except OSError as e:
                        self.skipTest("cannot mount FUSE here: %s" % e)
                    looked_up = collections.Counter()
                    server.on_lookup = lambda name: looked_up.update([name])
                    try:
                        result = t.run_until([os.path.join(point, "sub", "f.txt")], 20, server.close,
                                             env=dict(t.environment(), TAV_WORKERS=workers), prefix=prefix)
                    finally:
                        server.close()
                    self.assertIsNotNone(result, "tav hangs")
                    self.assertEqual(counts(result.stdout.decode().split("\n")),
                                     ["   Sub-directories : 0.", "   Files : 41;"])
                    for i in range(40):
                        node = server.FILE + 1 + i
                        asked = (looked_up["g%03d.txt" % i], server.asked[server.GETATTR, node],
                                 server.asked[server.GETXATTR, node])
                        self.assertEqual(asked, (1, 0, 1), "g%03d.txt: lookups, getattrs, getxattrs" % i)


def counts(lines):
    return [line for line in lines if line.startswith(("   Sub-directories :", "   Files :"))]


class HiddenMountTest(MountTest):
    def test_a_mount_hidden_under_a_later_one_on_its_parent_is_no_drive_and_no_mount_point(self):
        self.tmpfs("x", "y", size="3m")
        upper = self.tmpfs("x", size="2m")  # hides the first: x/y is now a plain directory of this one
        t.write(os.path.join(upper, "top.txt"), b"t" * 10)
        t.write(os.path.join(upper, "y", "u1.txt"), b"u" * 20)
        t.write(os.path.join(upper, "y", "u2.txt"), b"v" * 30)
        self.assertEqual((sum(len(files) for _, _, files in os.walk(upper)), len(next(os.walk(upper))[1])), (3, 1))
        letter = self.next_letters()[0]
        cases = [
            # arguments, what of the output is compared, what that should be
            ([upper], counts, ["   Sub-directories : 1.", "   Files : 3;"]),
            ([os.path.join(upper, "y", "u1.txt")], lambda lines: lines[2:4],
             [" \u25a0 File : %s:\\Y\\U1.TXT" % letter, "   Size : 20 bytes."]),
            (["--drives"], lambda lines: t.drive_rows(lines)[len(self.before):],
             [(letter, "tmpfs", "2.00", "(no label)", upper)]),
        ]
        for args, picked, expected in cases:
            with self.subTest(args=args):
                result = t.run_plain(args, timeout=20)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(picked(result.stdout.decode().split("\n")), expected)


if __name__ == "__main__":
    t.enter_private_mount_namespace()
    t.main()

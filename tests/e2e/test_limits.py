"""The host's limits: sums past 64 bits, the file size limit, memory, the stack
and the open-file limit, each met in a child process."""
import os
import resource
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tavtest as t  # noqa: E402

SANITIZED = os.environ.get("TAV_SANITIZED") == "1"
JOB_HOST = os.path.join(os.path.dirname(__file__), "jobhost.py")
LARGEST = (1 << 63) - 1


def limited(limits, held=()):
    """A preexec_fn that sets resource limits (soft and hard) in the child and
    leaves descriptors `held` open there, as a program inherits them."""
    def apply():
        spare = os.open("/dev/null", os.O_RDONLY)
        for fd in held:
            if fd != spare:
                os.dup2(spare, fd)
        if spare not in held:
            os.close(spare)
        for name, value in limits.items():
            resource.setrlimit(getattr(resource, "RLIMIT_" + name.upper()), (value, value))
    return apply


def run_limited(args, limits, env=None, stdout=subprocess.PIPE, timeout=120, held=()):
    return subprocess.run([t.BINARY] + list(args), env=env or t.environment(), stdout=stdout,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=timeout,
                          preexec_fn=limited(limits, held), pass_fds=held)


def tally_lines(report):
    """The directory section of a report: size, sub-directories and counts."""
    lines = report.decode().splitlines()
    start = next(i for i, line in enumerate(lines) if " Directory : " in line)
    return lines[start:start + 7]


class LimitTest(unittest.TestCase):
    def setUp(self):
        self.root = t.make_root()
        self.addCleanup(t.remove_root, self.root)  # after whatever a test mounts below it is gone

    def test_byte_sums_stop_at_the_largest_64_bit_value(self):
        # Sparse files as large as the file system allows, hard-linked until
        # their sizes add up past 2^63 - 1: no disk space is used. A tmpfs of
        # the test's own holds files of 2^62 bytes, so two of them do.
        tree = os.path.join(self.root, "links")
        os.makedirs(tree)
        if not t.why_no_mounts():
            mounts = t.Mounts()
            self.addCleanup(mounts.undo)
            mounts.tmpfs(tree, size="1m")
        size = None
        for candidate in (1 << 62, (1 << 44) - 4096, 1 << 43, 1 << 40):
            try:
                with open(os.path.join(tree, "probe"), "wb") as f:
                    f.truncate(candidate)
                size = candidate
                break
            except OSError:
                continue
            finally:
                os.unlink(os.path.join(tree, "probe"))
        needed = (1 << 63) // size + 1 if size else None
        if not size or needed > 600000:
            self.skipTest("this file system holds no sparse file large enough")
        per_file = 60000  # below ext4's 65,000 links an inode
        made = 0
        while made < needed:
            first = os.path.join(tree, "s%d" % (made // per_file))
            with open(first, "wb") as f:
                f.truncate(size)
            for k in range(1, min(per_file, needed - made)):
                os.link(first, "%s-%d" % (first, k))
            made += min(per_file, needed - made)
        self.assertGreater(made * size, LARGEST)
        result = t.run_plain([tree], timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"   Size : %d bytes (" % LARGEST, result.stdout)
        self.assertIn(b"   Files : %d;" % made, result.stdout)

    @unittest.skipIf(SANITIZED, "a sanitizer's runtime needs a stack of its own first")
    def test_a_tiny_stack_limit_still_gives_the_report(self):
        target = os.path.join(self.root, "f.txt")
        t.write(target, "f")
        for kilobytes in (16, 72):  # nothing large is on the stack before the program's own large one
            result = run_limited([target], {"stack": kilobytes << 10})
            self.assertEqual(result.returncode, 0, (kilobytes, result.stderr))
            self.assertIn(b"   Files : 1;", result.stdout)

    def test_a_write_past_the_file_size_limit_is_runtime_error_101(self):
        target = os.path.join(self.root, "f.txt")
        t.write(target, "f")
        with open(os.path.join(self.root, "out"), "wb") as out:
            result = run_limited([target], {"fsize": 0}, stdout=out)
        self.assertEqual(result.returncode, 101)
        self.assertEqual(result.stderr, b"tav: runtime error 101: cannot write the screen: File too large\n")

    @unittest.skipIf(SANITIZED, "a sanitizer's runtime needs descriptors of its own (a pipe to probe memory)")
    def test_a_tiny_open_file_limit_still_finds_the_target_and_reads_the_file(self):
        target = os.path.join(self.root, "a", "b", "c", "d", "e", "f", "g", "target.txt")
        t.write(target, "t")
        info = os.path.join(self.root, "i", "j", "k", "l", "m", "n", "o", "info")
        t.write(os.path.join(info, "extfile.inf"), "TXT: Text\r\n")
        # (limit, descriptors inherited besides the standard three)
        for limit, held in ((8, ()), (8, (3, 4, 5, 6)), (4, ())):
            result = run_limited([target], {"nofile": limit}, env=t.environment(TAV=info + "/"), held=held)
            case = (limit, held)
            self.assertEqual(result.returncode, 0, (case, result.stdout[-200:]))
            self.assertIn(b" File : %s" % t.dos_path(target).encode(), result.stdout, case)
            self.assertIn(b"   Definition : Text.", result.stdout, case)
            self.assertIn(b"   Files : 1;", result.stdout, case)

    def test_workers_under_a_small_open_file_limit_count_everything(self):
        # Deep and wide: more directories at once than 32 descriptors hold.
        top = os.path.join(self.root, "many")
        deep = top
        for level in range(60):
            deep = os.path.join(deep, "level%02d" % level)
            t.write(os.path.join(deep, "f.txt"), "x" * level)
        for d in range(40):
            for s in range(5):
                t.write(os.path.join(top, "wide%02d" % d, "sub%d" % s, "g.dat"), "y" * d)
        target = os.path.join(top, "top.txt")
        t.write(target, "t")
        alone = run_limited([target], {}, env=t.environment(TAV_WORKERS="0"))
        self.assertEqual(alone.returncode, 0, alone.stderr)
        self.assertIn(b"   Files : 261;", alone.stdout)
        for workers in ("1", "16"):
            result = run_limited([target], {"nofile": 32}, env=t.environment(TAV_WORKERS=workers))
            self.assertEqual(result.returncode, 0, (workers, result.stderr))
            self.assertEqual(tally_lines(result.stdout), tally_lines(alone.stdout), workers)

    def smallest_address_space(self, target):
        """The smallest address-space limit, in steps of 2 MiB, under which tav
        reports on `target`."""
        for mebibytes in range(4, 512, 2):
            if run_limited([target], {"as": mebibytes << 20}).returncode == 0:
                return mebibytes << 20
        self.fail("tav needs more than 512 MiB of address space")

    @unittest.skipIf(SANITIZED, "a sanitizer reserves far more address space than any limit here")
    def test_running_out_of_memory_is_runtime_error_203(self):
        small = os.path.join(self.root, "small")
        t.write(os.path.join(small, "f"), "f")
        # 100,000 names of 255 bytes: 25 MB of names, more than the limit leaves.
        big = os.path.join(self.root, "big")
        os.makedirs(big)
        for i in range(100000):
            os.close(os.open(os.path.join(big, "%06d" % i + "n" * 249), os.O_CREAT | os.O_WRONLY))
        limit = self.smallest_address_space(small) + (8 << 20)
        result = run_limited([big], {"as": limit})
        self.assertEqual(result.returncode, 203, result.stderr)
        self.assertEqual(result.stderr, b"tav: runtime error 203: out of memory\n")
        if not t.have_pyte():
            return
        # In a terminal too: given back as it was, the line on the terminal.
        term = t.Terminal(["/usr/bin/python3", JOB_HOST, "/usr/bin/prlimit", "--as=%d" % limit, "--", t.BINARY, big],
                          env=t.environment(TERM="xterm"))
        term.wait_for(lambda x: b"MODES" in x.raw, timeout=60)
        term.finish()
        self.assertIn(b"MODES SAME rc=203", term.raw)
        self.assertIn(b"\x1b[?7h\x1b[?25htav: runtime error 203: out of memory\r\n", term.raw)
        self.assertFalse(term.screen.cursor.hidden)


@unittest.skipIf(SANITIZED, "too slow and too big under a sanitizer's bookkeeping")
class DeepTreeTest(unittest.TestCase):
    """One tree deep enough that a walk recursing on a small stack would overflow it."""
    LEVELS = 60000

    @classmethod
    def setUpClass(cls):
        cls.root = t.make_root()
        cls.deep = os.path.join(cls.root, "deep")
        t.make_chain(cls.deep, cls.LEVELS)

    @classmethod
    def tearDownClass(cls):
        t.remove_root(cls.root)

    def test_the_stack_limit_does_not_limit_the_depth(self):
        for megabytes in (8, 1):
            result = run_limited([self.deep], {"stack": megabytes << 20}, timeout=300)
            self.assertEqual(result.returncode, 0, (megabytes, result.stderr))
            self.assertIn(b"   Sub-directories : %d." % self.LEVELS, result.stdout)
            self.assertIn(b"   Files : 1;", result.stdout)

    @unittest.skipIf(SANITIZED, "too big under a sanitizer's bookkeeping")
    def test_a_very_deep_tree_keeps_its_path_once(self):
        result = t.run_plain([self.deep], timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"   Sub-directories : %d." % self.LEVELS, result.stdout)
        # Memory grows with the depth, not with its square (the path is 120 KB at the bottom).
        self.assertLess(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, 400 * 1024)


if __name__ == "__main__":
    t.enter_private_mount_namespace()
    t.main()

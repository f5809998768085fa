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
LARGEST = (1 << 63) - 1


def limited(**limits):
    """A preexec_fn that sets resource limits (soft and hard) in the child."""
    def apply():
        for name, value in limits.items():
            resource.setrlimit(getattr(resource, "RLIMIT_" + name.upper()), (value, value))
    return apply


def run_limited(args, limits, env=None, stdout=subprocess.PIPE, timeout=120, pass_fds=()):
    return subprocess.run([t.BINARY] + list(args), env=env or t.environment(), stdout=stdout,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=timeout,
                          preexec_fn=limited(**limits), pass_fds=pass_fds)


class LimitTest(unittest.TestCase):
    def setUp(self):
        self.root = t.make_root()

    def tearDown(self):
        t.remove_root(self.root)

    def test_byte_sums_stop_at_the_largest_64_bit_value(self):
        # Sparse files as large as this file system allows, hard-linked until
        # their sizes add up past 2^63 - 1: no disk space is used.
        tree = os.path.join(self.root, "links")
        os.makedirs(tree)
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

    def test_a_write_past_the_file_size_limit_is_runtime_error_101(self):
        target = os.path.join(self.root, "f.txt")
        t.write(target, "f")
        with open(os.path.join(self.root, "out"), "wb") as out:
            result = run_limited([target], {"fsize": 0}, stdout=out)
        self.assertEqual(result.returncode, 101)
        self.assertEqual(result.stderr, b"tav: runtime error 101: cannot write the screen: File too large\n")


if __name__ == "__main__":
    unittest.main()

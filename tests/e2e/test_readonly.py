"""The read-only guarantee and a clean memory check of a full run."""
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tavtest as t  # noqa: E402

# System calls that create, change or remove a file or its metadata.
CHANGING = {
    "unlink", "unlinkat", "rename", "renameat", "renameat2", "mkdir", "mkdirat", "rmdir", "chmod", "fchmod",
    "fchmodat", "chown", "fchown", "lchown", "fchownat", "utime", "utimes", "utimensat", "futimesat", "truncate",
    "ftruncate", "link", "linkat", "symlink", "symlinkat", "mknod", "mknodat", "setxattr", "lsetxattr",
    "fsetxattr", "removexattr", "lremovexattr", "fremovexattr", "creat", "fallocate", "sync_file_range",
}


def snapshot(root):
    state = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            content = None
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    content = f.read()
            state[path] = (st.st_mode, st.st_size, st.st_mtime_ns, st.st_ctime_ns, content)
    return state


class ReadOnlyTest(unittest.TestCase):
    def setUp(self):
        self.root = t.make_root()
        t.write(os.path.join(self.root, "docs", "letter.txt"), "letter")
        t.write(os.path.join(self.root, "docs", "sub", "deep.txt"), "deep")
        t.write(os.path.join(self.root, "docs", ".hidden"), "h")
        os.mkfifo(os.path.join(self.root, "docs", "fifo"))
        os.symlink("letter.txt", os.path.join(self.root, "docs", "link"))
        t.write(os.path.join(self.root, "tav", "extfile.inf"), "TXT: Text\r\n")
        self.env = t.environment(TAV=self.root + "/tav/")

    def tearDown(self):
        t.remove_root(self.root)

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_a_full_run_opens_nothing_for_writing_and_changes_nothing(self):
        before = snapshot(self.root)
        log = os.path.join(self.root, "..", os.path.basename(self.root) + ".strace")
        result = subprocess.run(["strace", "-f", "-qq", "-o", log, t.BINARY, os.path.join(self.root, "docs", "letter.txt")],
                                env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"Definition : Text.", result.stdout)
        with open(log) as f:
            # Several threads: a call another one interrupted is made whole.
            calls = list(t.joined_calls(f.read().splitlines()))
        os.unlink(log)
        opens = [c for c in calls if re.search(r"\bopen(at|at2)?\(", c)]
        self.assertTrue(opens)
        for call in opens:
            self.assertNotRegex(call, r"O_(WRONLY|RDWR|CREAT|TRUNC|APPEND)", call)
        pipes = {"1", "2"}  # the screen, errors and (under a sanitizer) its own pipes
        for call in calls:
            name = re.match(r"^\d+\s+(\w+)\(", call)
            if not name:
                continue
            self.assertNotIn(name.group(1), CHANGING, call)
            ends = re.match(r"^\d+\s+pipe2?\(\[(\d+), (\d+)\]", call)
            if ends:
                pipes.update(ends.groups())
            if name.group(1) in ("write", "pwrite64", "writev"):
                self.assertIn(re.match(r"^\d+\s+\w+\((\d+),", call).group(1), pipes, call)
        self.assertEqual(snapshot(self.root), before)

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_each_directory_is_read_once(self):
        # The target's directory serves its existence test, its entry and its
        # tally; the information file's its existence test and its opening;
        # the working directory's ancestors all of them.
        log = os.path.join(self.root, "..", os.path.basename(self.root) + ".reads")
        result = subprocess.run(["strace", "-f", "-qq", "-y", "-e", "trace=getdents64", "-o", log, t.BINARY, "letter.txt"],
                                cwd=os.path.join(self.root, "docs"), env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"Definition : Text.", result.stdout)
        with open(log) as f:
            ends = [m.group(1) for m in re.finditer(r"getdents64\(\d+<([^>]*)>, .*\) = 0$", f.read(), re.M)]
        os.unlink(log)
        # Only this tree's: other programs may change /tmp meanwhile, and a
        # directory that changed is rightly read again.
        reads = {path: ends.count(path) for path in ends if path == self.root or path.startswith(self.root + "/")}
        self.assertEqual(reads.get(os.path.join(self.root, "docs")), 1, reads)
        self.assertEqual(reads.get(os.path.join(self.root, "tav")), 1, reads)
        self.assertEqual(max(reads.values()), 1, reads)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and shutil.which("setpriv"),
                         "needs root, unshare and setpriv to mount a file system of its own")
    def test_access_times_stay_as_they_were(self):
        # On a file system that updates access times on every read, the walk,
        # the lookups and the information file's reading change none; as
        # another user (who may not ask for that) the run still works.
        script = r"""
import os, subprocess, sys
top, binary = sys.argv[1], sys.argv[2]
subprocess.run(["mount", "-t", "tmpfs", "-o", "strictatime,mode=755", "tmpfs", top], check=True)
for d in ("docs/sub", "tav"):
    os.makedirs(os.path.join(top, d))
for f, text in (("docs/letter.txt", "letter"), ("docs/sub/deep.txt", "deep"), ("tav/extfile.inf", "TXT: Text\r\n")):
    with open(os.path.join(top, f), "w") as out:
        out.write(text)
paths = [os.path.join(dirpath, name) for dirpath, dirs, files in os.walk(top) for name in dirs + files] + [top]
for p in paths:
    os.utime(p, (1000000000, 1500000000))
env = {"PATH": "/usr/bin:/bin", "TZ": "UTC", "TAV": top + "/tav/"}
target = os.path.join(top, "docs", "letter.txt")
run = subprocess.run([binary, target], env=env, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
changed = [p for p in paths if os.stat(p).st_atime_ns != 1000000000 * 10**9]
other = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", binary, target], env=env,
                       stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
print(run.returncode, b"Definition : Text." in run.stdout, other.returncode, b"Definition : Text." in other.stdout)
print("CHANGED", changed)
"""
        top = os.path.join(self.root, "strict")
        os.makedirs(top)
        result = subprocess.run(["unshare", "-m", "--propagation", "private", "/usr/bin/python3", "-c", script, top,
                                 t.BINARY], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        if result.returncode != 0 and b"mount" in result.stderr:
            self.skipTest("cannot mount a tmpfs here: %s" % result.stderr.decode()[-200:])
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(lines[0], "0 True 0 True")
        self.assertEqual(lines[1], "CHANGED []")

    @unittest.skipUnless(shutil.which("valgrind"), "valgrind is not installed")
    @unittest.skipIf(os.environ.get("TAV_SANITIZED") == "1", "valgrind cannot run a sanitized binary")
    def test_valgrind_finds_no_error_in_a_full_report(self):
        result = subprocess.run(["valgrind", "-q", "--error-exitcode=99", "--leak-check=full", "--show-leak-kinds=definite",
                                 "--errors-for-leak-kinds=definite",
                                 t.BINARY, os.path.join(self.root, "docs", "letter.txt")],
                                env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        # Errors are "==PID==" lines; "--PID--" lines are valgrind's own notes,
        # such as a system call newer than it (getxattrat), which tav then does without.
        errors = [line for line in result.stderr.decode().split("\n") if line and not re.match(r"--\d+-- ", line)]
        self.assertEqual(errors, [])


if __name__ == "__main__":
    t.main()

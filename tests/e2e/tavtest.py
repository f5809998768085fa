"""Helpers for the end-to-end tests: the built binary, trees, plain runs and a
real terminal (a pty read by the pyte emulator)."""
import os
import re
import select
import signal
import struct
import subprocess
import tempfile
import time
import unittest

BINARY = os.path.abspath(os.environ.get("TAV_BINARY") or os.path.join(os.path.dirname(__file__), "../../build/tav"))


def _temp_parent():
    """A temporary directory on the file system mounted at /, which is drive C:
    (on a host whose /tmp is a mount of its own, /tmp is another drive)."""
    root_device = os.stat("/").st_dev
    for candidate in ("/tmp", "/var/tmp", "/root"):
        try:
            if os.stat(candidate).st_dev == root_device and os.access(candidate, os.W_OK):
                return candidate
        except OSError:
            pass
    return "/tmp"


def make_root():
    """A fresh directory whose path is made of valid 8.3 names, so its DOS
    path is just the upper-cased host path."""
    root = tempfile.mkdtemp(prefix="", suffix=".E2E", dir=_temp_parent())
    os.chmod(root, 0o755)
    return os.path.realpath(root)


def remove_root(root):
    # rm walks by descriptors: trees of any depth, unreadable directories too.
    subprocess.run(["chmod", "-R", "u+rwx", root], stderr=subprocess.DEVNULL)
    subprocess.run(["rm", "-rf", root])


def dos_path(host, upper=True):
    return "C:" + (host.upper() if upper else host).replace("/", "\\")


def write(path, content=b"", mtime=None, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content if isinstance(content, bytes) else content.encode())
    if mtime is not None:
        os.utime(path, (mtime, mtime))
    if mode is not None:
        os.chmod(path, mode)


def environment(**extra):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC", "LANG": "C.UTF-8"}
    env.update({k: v for k, v in extra.items() if v is not None})
    return env


def run_plain(args, cwd=None, env=None, stdout=subprocess.PIPE, timeout=60):
    """Runs tav with its output on a pipe: the plain output."""
    return subprocess.run([BINARY] + list(args), cwd=cwd, env=env or environment(), stdout=stdout,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=timeout)


class Terminal:
    """A program in a real pseudo-terminal, its screen kept by pyte."""

    def __init__(self, argv, cwd=None, env=None, columns=80, rows=25):
        import fcntl
        import pty
        import termios
        import pyte
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        env = env or environment()
        env.setdefault("TERM", "xterm")

        def controlling_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, cwd=cwd, env=env,
                                        start_new_session=True, preexec_fn=controlling_terminal)
        os.close(slave)

    def pump(self, seconds=0.05):
        end = time.time() + seconds
        while True:
            left = end - time.time()
            if left <= 0:
                return
            ready, _, _ = select.select([self.master], [], [], left)
            if not ready:
                return
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.raw += data
            self.stream.feed(data)

    def wait_for(self, predicate, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            self.pump(0.05)
            if predicate(self):
                return True
        return False

    def row(self, row):
        """Row `row` (1-25) as text."""
        return "".join(self.screen.buffer[row - 1][c].data for c in range(self.screen.columns)).rstrip()

    def cell(self, column, row):
        return self.screen.buffer[row - 1][column - 1]

    def shows(self, text):
        return any(text in self.row(r) for r in range(1, self.screen.lines + 1))

    def send(self, data):
        os.write(self.master, data)

    def finish(self, timeout=20):
        """Waits for the program to end, reading what it writes; its exit status."""
        end = time.time() + timeout
        while self.process.poll() is None and time.time() < end:
            self.pump(0.05)
        self.pump(0.2)
        if self.process.poll() is None:
            self.process.kill()
        code = self.process.wait()
        os.close(self.master)
        return code


def have_pyte():
    try:
        import pyte  # noqa: F401
        return True
    except ImportError:
        return False


# The CGA colours as pyte names them: (name, bright) for each of 0-15.
CGA = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]


def colour_of(cell):
    """The CGA attribute byte a pyte cell shows (SGR 90-97 read as bold)."""
    def index(name):
        name = {"default": None}.get(name, name)
        return name

    fg = cell.fg
    bg = cell.bg
    fore = 7 if fg == "default" else CGA.index(fg)
    if cell.bold:
        fore += 8
    back = 0 if bg == "default" else CGA.index(bg)
    return (back << 4) | fore


# Reports and drives: the report's lines, the drive facts a mount should give,
# the drive table, and mounts made for a test in a mount namespace of its own.

AS_NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
KERNEL_TYPES = {"proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "mqueue", "debugfs", "tracefs",
                "securityfs", "pstore", "bpf", "configfs", "fusectl", "hugetlbfs", "binfmt_misc", "autofs",
                "efivarfs", "nsfs", "rpc_pipefs", "selinuxfs"}
HIDING_TYPES = {"proc", "sysfs", "devtmpfs", "cgroup"}


def report(args, **kwargs):
    """The lines of a plain run, with its exit code checked."""
    result = run_plain(args, **kwargs)
    if result.returncode != 0:
        raise AssertionError("tav %r ended with %d: %r %r" % (args, result.returncode, result.stdout[:300],
                                                             result.stderr[:300]))
    return result.stdout.decode().split("\n")


def title(lines):
    """The target's line: "File : ..." or "Directory : ..."."""
    return lines[2][3:]


def percent(part, whole):
    from decimal import Decimal, ROUND_HALF_UP
    return str((Decimal(100) * part / whole).quantize(Decimal("0.001"), rounding=ROUND_HALF_UP))


def kb_mb(size):
    from decimal import Decimal, ROUND_HALF_UP

    def two(x):
        return str(Decimal(x).quantize(Decimal("0.01"), rounding=ROUND_HALF_UP))
    return "%s Kb or %s Mb" % (two(Decimal(size) / 1024), two(Decimal(size) / 1048576))


def sector_size(path):
    """The logical sector size of the device that holds path, 512 where it has none. A file system
    whose files carry an anonymous device number (btrfs) has its mount's source, as blockdev says."""
    device = os.stat(path).st_dev
    if os.major(device) == 0:
        import stat
        sources = [source for point, _, source in mountinfo() if os.path.exists(point) and
                   os.stat(point).st_dev == device]
        if not sources or not os.path.exists(sources[-1]) or not stat.S_ISBLK(os.stat(sources[-1]).st_mode):
            return 512
        return int(subprocess.run(["blockdev", "--getss", sources[-1]], stdout=subprocess.PIPE,
                                  check=True).stdout)
    for suffix in ("queue/logical_block_size", "../queue/logical_block_size"):
        try:
            with open("/sys/dev/block/%d:%d/%s" % (os.major(device), os.minor(device), suffix)) as f:
                return int(f.read())
        except OSError:
            pass
    return 512


def drive_section(lines):
    """The eight lines from "Percent to disk" to the volume label."""
    at = lines.index(" \u25a0 Drive : %s." % drive_letter(lines))
    return lines[at - 1:at + 7]


def drive_letter(lines):
    for line in lines:
        if line.startswith(" \u25a0 Drive : "):
            return line[len(" \u25a0 Drive : "):-1]
    raise AssertionError("no drive line in %r" % lines)


def expected_drive_section(letter, mount, tree_bytes, label=None):
    """What the report should say of the drive mounted at mount, from its statvfs now."""
    vfs = os.statvfs(mount)
    total, free = vfs.f_blocks * vfs.f_frsize, vfs.f_bavail * vfs.f_frsize
    sector = sector_size(mount)
    return [
        "   Percent to disk : %s %%" % percent(tree_bytes, total),
        " \u25a0 Drive : %s." % letter,
        "   Space : %s (%d clusters)." % (kb_mb(total), vfs.f_blocks),
        "   Free : %s (%d clusters)." % (kb_mb(free), vfs.f_bavail),
        "   Used : %s %%" % percent(total - free, total),
        "   Sectors per cluster : %d." % max(1, vfs.f_frsize // sector),
        "   Bytes per sector : %d." % sector,
        " \u25a0 Volume label : %s." % (label or "None"),
    ]


def df_bytes(mount):
    """df -B1's size and available bytes of the file system at mount."""
    out = subprocess.run(["df", "-B1", "--output=size,avail", mount], stdout=subprocess.PIPE, check=True,
                         timeout=30).stdout.decode().split("\n")[1].split()
    return int(out[0]), int(out[1])


def drives(**kwargs):
    """`tav --drives` as (letter, type, size in Mb, label, mount point) rows."""
    result = run_plain(["--drives"], **kwargs)
    if result.returncode != 0:
        raise AssertionError("tav --drives ended with %d: %r" % (result.returncode, result.stderr))
    return drive_rows(result.stdout.decode().split("\n"))


def letter_of(mount, rows):
    for row in rows:
        if row[4] == mount:
            return row[0]
    return None


def mountinfo():
    """The mount table as (mount point, type, source) in the kernel's order."""
    def unescape(text):
        import re
        return re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), text)
    table = []
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            dash = fields.index("-", 6)
            table.append((unescape(fields[4]), fields[dash + 1], unescape(fields[dash + 2])))
    return table


def under(path, top):
    return top == "/" or path == top or path.startswith(top + "/")


def expected_drives():
    """The drive table the mount table should give: (letter, type, mount point) for "/" and then for
    every mount that holds files, on a directory, not below proc, sysfs, devtmpfs or cgroup, the top
    of a stack in the place of its first mount; D: to Z: in that order."""
    kept, hiding = [], []
    for point, kind, _ in mountinfo():
        if kind in HIDING_TYPES:
            hiding.append(point)
        if kind in KERNEL_TYPES or any(under(point, h) and point != h for h in hiding):
            continue
        if point != "/" and not os.path.isdir(point):
            continue
        for i, (p, _) in enumerate(kept):
            if p == point:
                kept[i] = (point, kind)
                break
        else:
            kept.append((point, kind))
    root = [k for p, k in kept if p == "/"]
    others = [(p, k) for p, k in kept if p != "/"]
    rows = [("C", root[-1], "/")]
    for letter, (point, kind) in zip("DEFGHIJKLMNOPQRSTUVWXYZ", others):
        rows.append((letter, kind, point))
    return rows


def size_mb(mount):
    from decimal import Decimal, ROUND_HALF_UP
    vfs = os.statvfs(mount)
    return str((Decimal(vfs.f_blocks * vfs.f_frsize) / 1048576).quantize(Decimal("0.01"), rounding=ROUND_HALF_UP))


def enter_private_mount_namespace():
    """Runs this script again in a mount namespace of its own (unshare -m --propagation private),
    so that whatever its tests mount goes away with it, whatever happens. Only root can mount."""
    import shutil
    import sys
    if os.geteuid() != 0 or "TAV_HOST_MOUNTS" in os.environ or not shutil.which("unshare"):
        return
    here = os.readlink("/proc/self/ns/mnt")
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "true"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return
    env = dict(os.environ, TAV_HOST_MOUNTS=here)
    os.execvpe("unshare", ["unshare", "-m", "--propagation", "private", sys.executable,
                           os.path.abspath(sys.argv[0])] + sys.argv[1:], env)


def why_no_mounts():
    """None where this process may mount (root, in a mount namespace of its own), else why not."""
    if os.geteuid() != 0:
        return "mounting needs root"
    host = os.environ.get("TAV_HOST_MOUNTS")
    if host is None or os.readlink("/proc/self/ns/mnt") == host:
        return "no private mount namespace: run the test file itself, as root, with unshare installed"
    return None


def set_parent_death_signal():
    """In a child: SIGTERM when the test process dies, so no FUSE daemon outlives it."""
    import ctypes
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Mounts:
    """The mounts one test makes; undo() takes them all down, the last first."""

    def __init__(self):
        self.points = []
        self.daemons = []

    def run(self, argv):
        result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                timeout=60)
        return result.returncode == 0, result.stderr.decode(errors="replace").strip()

    def mount(self, argv, point):
        """Runs a mount command for point; None when it worked, else what it said."""
        if not os.path.lexists(point):
            os.makedirs(point)
        ok, said = self.run(argv + [point])
        if ok:
            self.points.append(point)
        return None if ok else (said or "mount failed")

    def tmpfs(self, point, size="1m"):
        said = self.mount(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs"], point)
        if said:
            raise AssertionError("tmpfs on %s: %s" % (point, said))

    def fuse(self, argv, point, timeout=20):
        """Starts a FUSE daemon in the foreground (argv, then point); None once point is mounted."""
        os.makedirs(point, exist_ok=True)
        daemon = subprocess.Popen(argv + [point], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, preexec_fn=set_parent_death_signal)
        self.daemons.append(daemon)
        end = time.time() + timeout
        while time.time() < end:
            if any(p == point for p, _, _ in mountinfo()):
                self.points.append(point)
                return None
            if daemon.poll() is not None:
                return daemon.stderr.read().decode(errors="replace").strip() or "the daemon ended"
            time.sleep(0.05)
        return "not mounted after %d s" % timeout

    def undo(self):
        for point in reversed(self.points):
            if subprocess.run(["umount", point], stderr=subprocess.DEVNULL).returncode != 0:
                subprocess.run(["umount", "-l", point], stderr=subprocess.DEVNULL)
        self.points = []
        for daemon in self.daemons:
            try:
                daemon.wait(timeout=10)
            except subprocess.TimeoutExpired:
                daemon.kill()
                daemon.wait()
            daemon.stderr.close()
        self.daemons = []


def remove_mounted_root(root):
    """remove_root for a directory that had mounts below it: only once none is left, so that
    nothing is ever removed from another file system (a devtmpfs or cgroup2 mount is the host's own)."""
    for _ in range(3):
        left = [p for p, _, _ in mountinfo() if under(p, root)]
        if not left:
            remove_root(root)
            return
        for point in reversed(left):
            subprocess.run(["umount", "-l", point], stderr=subprocess.DEVNULL)
    raise AssertionError("still mounted, so %s is kept: %s" % (root, left))


def run_as_nobody(args, cwd=None, env=None):
    """A plain run as uid 65534 (root reads every directory whatever its bits say)."""
    return subprocess.run(AS_NOBODY + [BINARY] + list(args), cwd=cwd, env=env or environment(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)


def why_not_as_nobody():
    """None where tav can be run as uid 65534 here, else why not."""
    import shutil
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return "needs root and setpriv to run tav as another user"
    if run_as_nobody(["--version"], cwd="/").returncode != 0:
        return "uid 65534 cannot run %s" % BINARY
    return None


class PidsCgroup:
    """A cgroup of the pids controller (v2, else v1) whose tasks may number at most `most`, for
    children to join before they run: clone and fork fail there with EAGAIN, threads included.
    `why` says why none could be made (then it is None)."""

    def __init__(self, most=1):
        self.path, self.why = None, None
        for top, control in (("/sys/fs/cgroup", "cgroup.subtree_control"), ("/sys/fs/cgroup/pids", "tasks")):
            if os.geteuid() == 0 and os.path.exists(os.path.join(top, control)) and \
                    os.path.exists(os.path.join(top, "cgroup.procs")):
                path = os.path.join(top, "tav-test-%d" % os.getpid())
                try:
                    os.mkdir(path)
                    with open(os.path.join(path, "pids.max"), "w") as f:
                        f.write(str(most))
                except OSError as e:
                    if os.path.isdir(path):
                        os.rmdir(path)
                    self.why = "no pids cgroup at %s: %s" % (top, e)
                    continue
                self.path, self.why = path, None
                return
        self.why = self.why or "no writable pids cgroup (needs root and the pids controller)"

    def join(self):
        """A preexec_fn: the child moves itself into the cgroup."""
        with open(os.path.join(self.path, "cgroup.procs"), "w") as f:
            f.write(str(os.getpid()))

    def remove(self):
        if self.path:
            for _ in range(50):
                try:
                    os.rmdir(self.path)
                    break
                except OSError:
                    time.sleep(0.1)
            self.path = None


def joined_calls(lines):
    """strace's lines with each call that another thread interrupted
    ("<unfinished ...>", then "<... write resumed>") made whole again."""
    unfinished = {}
    for line in lines:
        pid = line.split(" ", 1)[0]
        if line.rstrip().endswith("<unfinished ...>"):
            unfinished[pid] = line.rstrip()[:-len("<unfinished ...>")].rstrip()
            continue
        resumed = re.match(r"\d+ +<\.\.\. \w+ resumed>(.*)", line)
        if resumed and pid in unfinished:
            line = unfinished.pop(pid) + re.sub(r"^\)\s+=", ") =", resumed.group(1).strip())
        yield line


def make_chain(top, levels):
    """`top` and a chain of `levels` directories "d" below it, the last holding
    an empty file "bottom"; made through descriptors, so that no path is too
    long however deep."""
    os.makedirs(top)
    fd = os.open(top, os.O_RDONLY)
    for _ in range(levels):
        os.mkdir("d", dir_fd=fd)
        next_fd = os.open("d", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = next_fd
    os.close(os.open("bottom", os.O_CREAT | os.O_WRONLY, dir_fd=fd))
    os.close(fd)


SKIPPED = 77  # ctest's SKIP_RETURN_CODE for the e2e tests


def main():
    """unittest.main for a test file or one class of it (its name as the argument). Every skipped
    case's reason is printed, also where others of its class ran, so that ctest's output shows it;
    when every test that ran was skipped (or their class was, in setUpClass, so that none ran),
    the exit status tells ctest so."""
    import sys
    program = unittest.main(exit=False)
    result = program.result
    for case, reason in result.skipped:
        print("skipped: %s: %s" % (case.id(), reason))
    tests_skipped = [case for case, _ in result.skipped if not isinstance(case, unittest.suite._ErrorHolder)]
    if result.skipped and result.wasSuccessful() and len(tests_skipped) == result.testsRun:
        sys.exit(SKIPPED)
    sys.exit(0 if result.wasSuccessful() else 1)


# A FUSE file system served by the test itself over /dev/fuse, which can be told
# to stop answering, and runs that end by a deadline whatever they wait on.

class FuseServer:
    """A tiny FUSE file system served from this process over /dev/fuse: a root holding the
    directory "sub", which holds "f.txt" (5 bytes). Names and attributes may be cached for no
    time, so every path through it asks the server. After stall() it still reads each request
    but never replies, as a server whose network went away does: whatever asks it waits, even
    a process killed meanwhile, until close() ends the connection. on_lookup, where set, is
    called with each name looked up before it is answered, and on_readdir with each node listed
    (the server answers nothing else while either runs). `more` files are added to "sub"
    (g000.txt, g001.txt...); `asked` counts the requests answered by (opcode, node). Its statfs
    tells `blocks` (total, free, available) of `block_bytes`: 1000 of 4096 bytes, 600 free."""

    ROOT, SUB, FILE = 1, 2, 3
    CONTENT = b"fuse\n"
    LOOKUP, GETATTR, GETXATTR = 1, 3, 22

    def __init__(self, point, more=0):
        import collections
        import ctypes
        import threading
        self.TREE = {self.ROOT: {"sub": self.SUB}, self.SUB: {"f.txt": self.FILE}}
        self.TREE[self.SUB].update({"g%03d.txt" % i: self.FILE + 1 + i for i in range(more)})
        self.asked = collections.Counter()
        self.blocks, self.block_bytes = (1000, 600, 600), 4096
        os.makedirs(point, exist_ok=True)
        self.point = point
        self.fd = os.open("/dev/fuse", os.O_RDWR | os.O_CLOEXEC)
        options = ("fd=%d,rootmode=40000,user_id=0,group_id=0" % self.fd).encode()
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.mount(b"tavfuse", point.encode(), b"fuse", 0, options) != 0:
            error = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(error, "a FUSE mount on %s: %s" % (point, os.strerror(error)))
        self.answer(self.read())  # INIT: the kernel sends it before anything else
        self.stalled = threading.Event()
        self.stopping = threading.Event()
        self.unanswered = 0
        self.on_lookup = None
        self.on_readdir = None
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def stall(self):
        self.stalled.set()

    def close(self):
        """Ends the connection (so every request still waiting fails at once) and unmounts."""
        if self.fd < 0:
            return
        self.stopping.set()
        self.thread.join()
        os.close(self.fd)  # the last descriptor of the connection: closing it aborts it
        self.fd = -1
        subprocess.run(["umount", "-l", self.point], stderr=subprocess.DEVNULL, timeout=30)

    def read(self):
        return os.read(self.fd, 1 << 17)

    def serve(self):
        import errno
        while not self.stopping.is_set():
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                continue
            try:
                request = self.read()
            except OSError as e:
                if e.errno in (errno.EINTR, errno.EAGAIN, errno.ENOENT):
                    continue  # ENOENT: a request interrupted before it was read
                return  # ENODEV: unmounted
            if self.stalled.is_set():
                self.unanswered += 1
            else:
                self.answer(request)

    def reply(self, unique, error=0, body=b""):
        os.write(self.fd, struct.pack("<IiQ", 16 + len(body), -error, unique) + body)

    def attr(self, node):
        directory = node in self.TREE
        mode, size = (0o40755, 0) if directory else (0o100644, len(self.CONTENT))
        # ino, size, blocks, atime, mtime, ctime and their nanoseconds, mode, nlink, uid, gid,
        # rdev, blksize, flags
        return struct.pack("<QQQQQQIIIIIIIIII", node, size, (size + 511) // 512, 0, 0, 0, 0, 0, 0, mode,
                           2 if directory else 1, 0, 0, 0, 4096, 0)

    def answer(self, request):
        import errno
        length, opcode, unique, node = struct.unpack_from("<IIQQ", request)
        body = request[40:length]
        self.asked[opcode, node] += 1
        if opcode == 26:  # INIT: protocol 7.31, no flags, nothing read ahead
            minor = struct.unpack_from("<II", body)[1]
            self.reply(unique, body=struct.pack("<IIIIHHIIHH8I", 7, min(minor, 31), 65536, 0, 1, 1, 65536, 1, 1,
                                                0, *([0] * 8)))
        elif opcode in (2, 36, 42):  # FORGET, INTERRUPT, BATCH_FORGET: no reply
            pass
        elif opcode == 1:  # LOOKUP
            name = body.split(b"\0")[0].decode(errors="replace")
            if self.on_lookup:
                self.on_lookup(name)
            child = self.TREE.get(node, {}).get(name)
            if child is None:
                self.reply(unique, errno.ENOENT)
            else:  # nodeid, generation, entry and attribute lifetimes of 0 s
                self.reply(unique, body=struct.pack("<QQQQII", child, 1, 0, 0, 0, 0) + self.attr(child))
        elif opcode == 3:  # GETATTR
            self.reply(unique, body=struct.pack("<QII", 0, 0, 0) + self.attr(node))
        elif opcode in (14, 27):  # OPEN, OPENDIR
            self.reply(unique, body=struct.pack("<QII", 0, 0, 0))
        elif opcode in (18, 29):  # RELEASE, RELEASEDIR
            self.reply(unique)
        elif opcode == 15:  # READ
            offset, size = struct.unpack_from("<QQI", body)[1:]
            self.reply(unique, body=self.CONTENT[offset:offset + size])
        elif opcode == 28:  # READDIR: entries from the offset on, each with the offset of the next
            if self.on_readdir:
                self.on_readdir(node)
            offset, size = struct.unpack_from("<QQI", body)[1:]
            out = b""
            names = list(self.TREE.get(node, {}).items())
            for index, (name, child) in enumerate(names[offset:], offset + 1):
                entry = struct.pack("<QQII", child, index, len(name), 4 if child in self.TREE else 8) + name.encode()
                entry += b"\0" * (-len(entry) % 8)
                if len(out) + len(entry) > size:
                    break
                out += entry
            self.reply(unique, body=out)
        elif opcode == 17:  # STATFS: blocks, free, available, of `block_bytes`
            blocks, free, available = self.blocks
            self.reply(unique, body=struct.pack("<QQQQQIIII6I", blocks, free, available, 100, 90, self.block_bytes,
                                                255, self.block_bytes, 0, *([0] * 6)))
        elif opcode == 22:  # GETXATTR
            self.reply(unique, errno.ENODATA)
        else:
            self.reply(unique, errno.ENOSYS)


def run_until(args, seconds, on_timeout, cwd=None, env=None, prefix=()):
    """A plain run (under the command `prefix`, where given) given `seconds` to end; None when
    it did not. A process that waits on a stalled FUSE request may not end even when killed:
    on_timeout() is called first to free it."""
    process = subprocess.Popen(list(prefix) + [BINARY] + list(args), cwd=cwd, env=env or environment(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    try:
        out, err = process.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        on_timeout()
        process.kill()
        process.communicate()
        return None
    return subprocess.CompletedProcess(process.args, process.returncode, out, err)


def drive_rows(lines):
    """The rows of `tav --drives` output as (letter, type, size in Mb, label, mount point)."""
    rows = []
    for line in lines:
        if line:
            m = re.fullmatch(r"([C-Z]):\s+(\S+)\s+(-?\d+\.\d\d) Mb  (.*?)\s+(/.*)", line)
            if not m:
                raise AssertionError("a drive line of another form: %r" % line)
            rows.append(m.groups())
    return rows

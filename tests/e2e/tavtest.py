"""Helpers for the end-to-end tests: the built binary, trees, plain runs and a
real terminal (a pty read by the pyte emulator)."""
import os
import select
import signal
import struct
import subprocess
import tempfile
import time

BINARY = os.path.abspath(os.environ.get("TAV_BINARY") or os.path.join(os.path.dirname(__file__), "../../build/tav"))


def make_root():
    """A fresh directory whose path is made of valid 8.3 names, so its DOS
    path is just the upper-cased host path."""
    root = tempfile.mkdtemp(prefix="", suffix=".E2E", dir="/tmp")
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

#!/usr/bin/env python3
"""Records the exact bytes tav writes to a pseudo-terminal for a fixed set of
runs, so that two builds can be compared byte for byte.

  record_terminal.py TAV OUTDIR      writes OUTDIR/NAME.bytes and OUTDIR/NAME.exit
  record_terminal.py --compare A B   compares two such folders

The runs use fixed files (fixed contents and times) on a tmpfs of a fixed size
mounted in a private mount namespace (the script runs itself under
`unshare -m`), and a fixed environment, so that what the report shows of the
drive (its free space) is the same on every run. Needs root.
"""
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import termios
import fcntl
import time

MOUNT = "/tmp/tav-record"
QUIET = 0.4  # seconds without output: the program waits for a key


def write(path, content, mtime):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)
    os.utime(path, (mtime, mtime))


def make_tree():
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m,mode=755", "tavrec", MOUNT], check=True)
    write(f"{MOUNT}/docs/letter.txt", b"x" * 2048, 889870064)
    write(f"{MOUNT}/docs/other.bin", b"y" * 100, 889870000)
    write(f"{MOUNT}/docs/sub/deep.dat", b"z" * 5000, 889800000)
    write(f"{MOUNT}/docs/café.txt", b"c" * 10, 889870100)
    for d in (f"{MOUNT}/docs/sub", f"{MOUNT}/docs", MOUNT):
        os.utime(d, (889000000, 889000000))


def set_size(fd, columns, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def read_until_quiet(fd, out, quiet):
    """Reads until nothing arrives for `quiet` seconds; False at the end of output."""
    while True:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            return True
        try:
            data = os.read(fd, 65536)
        except OSError:
            return False
        if not data:
            return False
        out.extend(data)


def run(args, env, columns=80, rows=25, actions=()):
    """Runs tav on a new pseudo-terminal; each action runs when the output has
    gone quiet: ("key", bytes), ("resize", (columns, rows)), ("signal", sig)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(MOUNT)
        os.execve(args[0], args, env)
    set_size(fd, columns, rows)
    out = bytearray()
    for kind, value in actions:
        if not read_until_quiet(fd, out, QUIET):
            break
        if kind == "key":
            os.write(fd, value)
        elif kind == "resize":
            # The kernel signals the terminal's foreground group itself: a
            # second SIGWINCH from here could come before or after the repaint
            # the first one starts, and the recording would depend on it.
            set_size(fd, *value)
        elif kind == "signal":
            os.kill(pid, value)
    while read_until_quiet(fd, out, 5.0):
        pass
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return bytes(out), status


def runs(tav):
    env = {"PATH": "/usr/bin:/bin", "TZ": "UTC", "LANG": "C.UTF-8", "TERM": "xterm", "HOME": "/nonexistent"}
    no_color = dict(env, NO_COLOR="1")
    dumb = dict(env, TERM="dumb")
    no_term = {k: v for k, v in env.items() if k != "TERM"}
    f = f"{MOUNT}/docs/letter.txt"
    key = [("key", b"x")]
    return {
        "file": ([tav, f], env, 80, 25, key),
        "directory": ([tav, f"{MOUNT}/docs"], env, 80, 25, key),
        "relative": ([tav, "docs/other.bin"], env, 80, 25, key),
        "glyphs": ([tav, f"{MOUNT}/docs/café.txt"], env, 80, 25, key),
        "missing": ([tav, f"{MOUNT}/docs/none.txt"], env, 80, 25, ()),
        "usage": ([tav], env, 80, 25, ()),
        "help": ([tav, "--help"], env, 80, 25, ()),
        "no-color": ([tav, f], no_color, 80, 25, key),
        "no-color-directory": ([tav, f"{MOUNT}/docs"], no_color, 80, 25, key),
        "resize": ([tav, f], env, 80, 25, [("resize", (60, 20)), ("resize", (100, 30)), ("key", b"x")]),
        "ctrl-c": ([tav, f], env, 80, 25, [("key", b"\x03")]),
        "arrow-key": ([tav, f], env, 80, 25, [("key", b"\x1b[A")]),
        "utf8-key": ([tav, f], env, 80, 25, [("key", "é".encode())]),
        "sigterm": ([tav, f], env, 80, 25, [("signal", signal.SIGTERM)]),
        "dumb": ([tav, f], dumb, 80, 25, ()),
        "no-term": ([tav, f], no_term, 80, 25, ()),
        "dumb-missing": ([tav, f"{MOUNT}/none"], dumb, 80, 25, ()),
        "narrow": ([tav, f], env, 40, 10, key),
        "wide": ([tav, f], env, 132, 43, key),
    }


def record(tav, outdir):
    if os.environ.get("TAV_RECORD_INSIDE") != "1":
        os.makedirs(outdir, exist_ok=True)
        env = dict(os.environ, TAV_RECORD_INSIDE="1")
        sys.exit(subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable,
                                 os.path.abspath(__file__), tav, outdir], env=env).returncode)
    os.makedirs(MOUNT, exist_ok=True)
    make_tree()
    for name, (args, env, columns, rows, actions) in runs(os.path.abspath(tav)).items():
        data, status = run(args, env, columns, rows, actions)
        with open(os.path.join(outdir, name + ".bytes"), "wb") as f:
            f.write(data)
        with open(os.path.join(outdir, name + ".exit"), "w") as f:
            f.write(f"{status}\n")
        print(f"{name}: {len(data)} bytes, status {status}")


def compare(a, b):
    names = sorted(set(os.listdir(a)) | set(os.listdir(b)))
    differing = 0
    for name in names:
        pa, pb = os.path.join(a, name), os.path.join(b, name)
        if not (os.path.exists(pa) and os.path.exists(pb)):
            print(f"{name}: only in one")
            differing += 1
            continue
        da, db = open(pa, "rb").read(), open(pb, "rb").read()
        if da != db:
            at = next((i for i in range(min(len(da), len(db))) if da[i] != db[i]), min(len(da), len(db)))
            print(f"{name}: differs at byte {at}: {da[at:at + 40]!r} / {db[at:at + 40]!r}")
            differing += 1
    print(f"{len(names) - differing} of {len(names)} files identical")
    return 1 if differing else 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--compare":
        sys.exit(compare(sys.argv[2], sys.argv[3]))
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    record(sys.argv[1], sys.argv[2])

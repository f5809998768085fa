#!/usr/bin/env bash
# Times tav's whole run (plain mode: stdout is /dev/null) beside du, find, gdu,
# ncdu and the floor (bench/floor.c: the reads tav must make, on one thread,
# with tav's processor time over its own in a table of its own) on a tree of
# 200,000 files and one of 1,000,000, warm on all cores,
# warm pinned to two cores (taskset -c 0,1) and, as root, with a cold page
# cache; and their peak memory (max RSS) on both trees and on a flat directory.
# The rounds are interleaved (each round runs every program once), so load on
# the machine falls on all alike; each cell is the median over the rounds, as a
# ratio to du's, printed plainly and as Markdown. Last it checks that tav's
# file count and bytes agree with find's on the 200,000-file tree (and on the
# NTFS volume with NTFS=1).
# Usage: bash bench/run.sh
#   ROUNDS=N        warm rounds (default 5), on all cores and on two
#   COLD_ROUNDS=N   cold rounds (default 2); the page cache is dropped before
#                   each run, as root only (otherwise the cold columns are left out)
#   TREE_SMALL=/p   the 200,000-file tree (default /tmp/tav-bench-200000)
#   TREE_LARGE=/p   the 1,000,000-file tree (default /tmp/tav-bench-1000000)
#   LARGE=0         leaves the 1,000,000-file tree out
#   FLAT=N          entries of the flat directory (default 1000000; 0 leaves it
#                   out), in /tmp/tav-bench-flat-N
#   TAV=/path       the binary (default build/tav)
#   NOXATTRAT=0     leaves out the rows of tav without getxattrat (a kernel
#                   before 6.13, made by a seccomp filter that answers ENOSYS)
#   LATENCY=1       also times them on a slow file system: bench/delayfs.c
#                   (a FUSE passthrough that waits in every lookup, getattr,
#                   readdir and getxattr, compiled here against libfuse3) over
#                   a tree of 20,000 files in 50 directories
#                   (/tmp/tav-bench-delay-20000), at each delay of DELAYS
#                   (milliseconds, default "0.2 1"), LATENCY_ROUNDS rounds
#                   (default 1); with rows of tav at TAV_WORKERS 0, 1, 4, 14, 32
#                   and 64 beside its default, columns of wall and processor
#                   time (user+system), the seconds themselves, and the requests
#                   per file that reached the server, by kind, from delayfs's
#                   counts. Each run has a mount of its own, so none finds the
#                   names another looked up. As root with /dev/fuse only (apt-get
#                   install libfuse3-dev pkg-config).
#   NTFS=1          also times them on an NTFS volume through ntfs-3g: an image
#                   of 100,000 files in 10,000 directories (NTFS_IMAGE, default
#                   /tmp/tav-bench-ntfs-100000.img, made with mkntfs and written
#                   through ntfs-3g when missing, which takes some minutes), the
#                   tree in its directory tree/. Each run mounts it read-only
#                   and unmounts it after, so each starts with none of the
#                   volume's names or attributes cached by the kernel or by
#                   ntfs-3g (the image file itself stays in the page cache);
#                   NTFS_ROUNDS rounds (default 3), columns of wall and of
#                   processor time (user+system). As root with /dev/fuse only
#                   (apt-get install ntfs-3g).
# Trees, the flat directory and the NTFS image are made when missing and kept
# for reuse.
# Needs gdu and /usr/bin/time (apt-get install gdu time); ncdu is timed beside
# them when it is installed (apt-get install ncdu).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tav=${TAV:-$here/../build/tav}
small=${TREE_SMALL:-/tmp/tav-bench-200000}
large=${TREE_LARGE:-/tmp/tav-bench-1000000}
flat_entries=${FLAT:-1000000}
for tool in gdu /usr/bin/time taskset python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install gdu time)" >&2; exit 1; }
done
[ -d "$small" ] || python3 "$here/make_tree.py" "$small" 20000 200000
if [ "${LARGE:-1}" = 0 ]; then large=""; else
  [ -d "$large" ] || python3 "$here/make_tree.py" "$large" 60000 1000000
fi
flat=""
if [ "$flat_entries" -gt 0 ]; then
  flat=/tmp/tav-bench-flat-$flat_entries
  [ -d "$flat" ] || python3 -c 'import os, sys
os.makedirs(sys.argv[1] + ".part", exist_ok=True)
for i in range(int(sys.argv[2])):
    os.close(os.open(os.path.join(sys.argv[1] + ".part", "file_%07d.dat" % i), os.O_CREAT | os.O_WRONLY, 0o644))
os.rename(sys.argv[1] + ".part", sys.argv[1])' "$flat" "$flat_entries"
fi
cold=0
[ "$(id -u)" -eq 0 ] && [ -w /proc/sys/vm/drop_caches ] && cold=1
tools=$(mktemp -d)
# An NTFS volume left mounted there by a failure is unmounted first.
trap 'mountpoint -q "$tools/ntfs" && umount "$tools/ntfs"; rm -rf --one-file-system "$tools"' EXIT
latency=""
delayfs=""
if [ "${LATENCY:-0}" = 1 ]; then
  if [ "$(id -u)" -eq 0 ] && [ -c /dev/fuse ] && pkg-config --exists fuse3 2>/dev/null; then
    delayfs=$tools/delayfs
    # shellcheck disable=SC2046
    cc -O2 -Wall -Wextra -o "$delayfs" "$here/delayfs.c" $(pkg-config --cflags --libs fuse3) -lpthread
    latency=/tmp/tav-bench-delay-20000
    [ -d "$latency" ] || python3 "$here/make_tree.py" "$latency" 50 20000
  else
    echo "LATENCY=1 needs root, /dev/fuse, pkg-config and libfuse3-dev: no slow file system" >&2
  fi
fi

# ntfs-3g in the foreground (no_detach) in this shell's background, so that
# its end, when the volume is written back and closed, can be waited for.
ntfs_mount() {  # IMAGE MOUNTPOINT OPTIONS
  ntfs-3g -o "$3,no_detach" "$1" "$2" >/dev/null 2>&1 &
  ntfs_pid=$!
  for _ in $(seq 100); do
    mountpoint -q "$2" && return 0
    sleep 0.1
  done
  echo "ntfs-3g did not mount $1 at $2" >&2
  return 1
}
ntfs_umount() {  # MOUNTPOINT
  umount "$1"
  wait "$ntfs_pid"
}
ntfs_image=""
if [ "${NTFS:-0}" = 1 ]; then
  if [ "$(id -u)" -eq 0 ] && [ -c /dev/fuse ] && command -v ntfs-3g >/dev/null && command -v mkntfs >/dev/null; then
    ntfs_image=${NTFS_IMAGE:-/tmp/tav-bench-ntfs-100000.img}
    if [ ! -f "$ntfs_image" ]; then
      echo "making $ntfs_image: 100,000 files written through ntfs-3g, some minutes" >&2
      rm -f "$ntfs_image.part"
      truncate -s 2G "$ntfs_image.part"
      # mkntfs warns that a file has no disk geometry: only its failure is shown
      mkntfs -F -Q -q -L TAVBENCH "$ntfs_image.part" >"$tools/mkntfs.log" 2>&1 || { cat "$tools/mkntfs.log" >&2; exit 1; }
      mkdir "$tools/ntfs"
      ntfs_mount "$ntfs_image.part" "$tools/ntfs" rw,noatime
      python3 "$here/make_tree.py" "$tools/ntfs/tree" 10000 100000
      ntfs_umount "$tools/ntfs"
      rmdir "$tools/ntfs"
      mv "$ntfs_image.part" "$ntfs_image"
    fi
  else
    echo "NTFS=1 needs root, /dev/fuse and ntfs-3g (with mkntfs): no NTFS column" >&2
  fi
fi
# The floor: one thread making just the reads tav must make (bench/floor.c).
floor=$tools/floor
cc -O2 -Wall -Wextra -o "$floor" "$here/floor.c"
refuse=""
if [ "${NOXATTRAT:-1}" != 0 ]; then
  refuse=$tools/refuse_syscall
  c++ -O2 -o "$refuse" "$here/../tests/tools/refuse_syscall.cc"
fi

# Wall time by the monotonic clock around each run, peak memory by
# /usr/bin/time -f %M, which wraps every run alike.
# TAV names the binary here, not tav's definitions: the runs do not see it.
env -u TAV python3 - "$tav" "$cold" "$small" "$large" "$flat" "$refuse" "$latency" "$delayfs" "$ntfs_image" "$floor" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile, time
tav, cold, small, large, flat, refuse, latency, delayfs, ntfs_image, floor = sys.argv[1], sys.argv[2] == "1", *sys.argv[3:]
rounds, cold_rounds = int(os.environ.get("ROUNDS", 5)), int(os.environ.get("COLD_ROUNDS", 2))
ncdu = shutil.which("ncdu") is not None
names = ["tav", "du", "find", "gdu"] + (["ncdu"] if ncdu else []) + (["tav-nox"] if refuse else []) + ["floor"]
trees = [(label, path) for label, path in (("200k", small), ("1M", large)) if path]

def commands(tree, target, attribute="user.DOSATTRIB"):
    return {"tav": [tav, target], "du": ["du", "-s", "--apparent-size", "-B1", tree],
            "floor": [floor, tree, attribute],
            "find": ["find", tree, "-type", "f", "-printf", "%s\\n"],
            "gdu": ["gdu", "-n", "-s", "-p", "--no-prefix", tree],
            # -0: no interface; -o: the export, which needs the whole walk
            "ncdu": ["ncdu", "-0", "-x", "-o", "/dev/null", tree],
            # getxattrat refused as a kernel before 6.13 refuses it (number 464 on every architecture)
            "tav-nox": [refuse, "464", "ENOSYS", tav, target]}

def run(cmd):
    # /usr/bin/time, a small process, gives the peak and the processor time
    # (user+system): a fork of this python would leave its own in the child's
    # maxrss.
    with open(os.devnull, "r+b") as null, tempfile.NamedTemporaryFile("r") as rss:
        start = time.monotonic()
        code = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", rss.name] + cmd, stdin=null,
                              stdout=null).returncode
        wall = time.monotonic() - start
        if code != 0:
            sys.exit("%s ended with code %d" % (" ".join(cmd), code))
        peak, user, system = rss.read().split()[-3:]
        return wall, int(peak), float(user) + float(system)  # KiB, seconds

def drop_caches():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3")

cells = {}  # (program, column) -> measurements
def note(name, column, value):
    cells.setdefault((name, column), []).append(value)

for label, tree in trees:
    cmds = commands(tree, tree + "/top.txt")
    for name in names:
        run(cmds[name])  # warm the caches
    for r in range(rounds):
        for name in names[r % len(names):] + names[:r % len(names)]:
            wall, rss, cpu = run(cmds[name])
            note(name, label + " warm", wall)
            note(name, label + " warm cpu", cpu)
            note(name, "memory " + label, rss)
            wall, _, cpu = run(["taskset", "-c", "0,1"] + cmds[name])
            note(name, label + " 2 cores", wall)
            note(name, label + " 2 cores cpu", cpu)
if flat:
    cmds = commands(flat, flat + "/file_0000000.dat")
    for name in names:
        run(cmds[name])
    for r in range(rounds):
        for name in names[r % len(names):] + names[:r % len(names)]:
            wall, rss, cpu = run(cmds[name])
            note(name, "flat warm", wall)
            note(name, "flat warm cpu", cpu)
            note(name, "memory flat", rss)
            wall, _, cpu = run(["taskset", "-c", "0,1"] + cmds[name])
            note(name, "flat 2 cores", wall)
            note(name, "flat 2 cores cpu", cpu)
def timed(cmd, env=None):
    # Wall, and user+system of the program and what it waited for.
    with open(os.devnull, "r+b") as null, tempfile.NamedTemporaryFile("r") as times:
        code = subprocess.run(["/usr/bin/time", "-f", "%e %U %S", "-o", times.name] + cmd, stdin=null, stdout=null,
                              env=env).returncode
        if code != 0:
            sys.exit("%s ended with code %d" % (" ".join(cmd), code))
        wall, user, system = map(float, times.read().split()[-3:])
        return wall, user + system

def mounted(path, server, what):
    for _ in range(100):
        if os.path.ismount(path):
            return
        if server.poll() is not None:
            break
        time.sleep(0.1)
    sys.exit("%s did not mount at %s" % (what, path))

def unmount(path, server):
    if os.path.ismount(path):
        subprocess.run(["umount", path], check=True)
    elif server.poll() is None:
        server.kill()  # it never mounted
    server.wait()

def rotated(items, r):
    return items[r % len(items):] + items[:r % len(items)]

worker_counts = [0, 1, 4, 14, 32, 64]
seconds = {}  # (program, delay) -> [(wall, cpu)]
requests = {}  # (program, delay) -> the server's counts of its last run
delays = os.environ.get("DELAYS", "0.2 1").split() if latency else []
if latency:
    latency_files = sum(len(files) for _, _, files in os.walk(latency))
    latency_dirs = sum(len(dirs) for _, dirs, _ in os.walk(latency))
    mount = tempfile.mkdtemp(prefix="tav-bench-delayfs-")
    cmds = commands(mount, mount + "/top.txt")
    runs = [(name, cmds[name], None) for name in ["du", "find", "gdu"] + (["ncdu"] if ncdu else []) + ["tav"]]
    runs += [("tav w%d" % w, cmds["tav"], dict(os.environ, TAV_WORKERS=str(w))) for w in worker_counts]
    with tempfile.NamedTemporaryFile("r") as counts:
        for delay in delays:
            for r in range(int(os.environ.get("LATENCY_ROUNDS", 1))):
                for name, cmd, env in rotated(runs, r):
                    # A mount for each run: no run finds the names of another in the kernel's caches.
                    server = subprocess.Popen([delayfs, latency, mount, "-o", "delay=%s,counts=%s" % (delay, counts.name)],
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    try:
                        mounted(mount, server, "delayfs")
                        wall, cpu = timed(cmd, env)
                    finally:
                        unmount(mount, server)
                    counts.seek(0)
                    requests[name, delay] = {k: int(v) for k, v in (line.split() for line in counts)}
                    seconds.setdefault((name, delay), []).append((wall, cpu))
                    note(name, delay + "ms", wall)
                    note(name, delay + "ms cpu", cpu)
    os.rmdir(mount)
extra_names = ["tav w%d" % w for w in worker_counts] if latency else []

if ntfs_image:
    # Mounted read-only for each run and unmounted after it: each run starts
    # with none of the volume's names or attributes cached, in the kernel or
    # in ntfs-3g (the image's pages stay in the page cache).
    mount = tempfile.mkdtemp(prefix="tav-bench-ntfs-")
    cmds = commands(mount + "/tree", mount + "/tree/top.txt", "system.ntfs_attrib")
    for r in range(int(os.environ.get("NTFS_ROUNDS", 3))):
        for name in rotated(names, r):
            server = subprocess.Popen(["ntfs-3g", "-o", "ro,no_detach", ntfs_image, mount],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                mounted(mount, server, "ntfs-3g")
                wall, cpu = timed(cmds[name])
            finally:
                unmount(mount, server)
            note(name, "ntfs", wall)
            note(name, "ntfs cpu", cpu)
    os.rmdir(mount)

if cold:  # last, as it leaves the caches empty
    for r in range(cold_rounds):
        for label, tree in trees:
            cmds = commands(tree, tree + "/top.txt")
            for name in names[r % len(names):] + names[:r % len(names)]:
                drop_caches()
                note(name, label + " cold", run(cmds[name])[0])

columns = [label + c for label, _ in trees for c in (" warm", " 2 cores", " cold")]
columns += ["flat warm", "flat 2 cores", "ntfs", "ntfs cpu"] + ["memory " + label for label, _ in trees] + ["memory flat"]
columns += [d + "ms" + c for d in delays for c in ("", " cpu")]
columns = [c for c in columns if ("du", c) in cells]
median = {k: statistics.median(v) for k, v in cells.items()}
rows = [[name] + ["%.2f" % (median[name, c] / median["du", c]) if (name, c) in median else "-" for c in columns]
        for name in names + extra_names]
print("each program's median as a ratio to du's (%d warm rounds, %s)" % (
    rounds, "%d cold" % cold_rounds if cold else "no cold column: dropping the page cache needs root"))
width = [max(len(c), 5) for c in columns]
print("%-8s " % "" + " ".join("%*s" % (w, c) for w, c in zip(width, columns)))
for row in rows:
    print("%-8s " % row[0] + " ".join("%*s" % (w, c) for w, c in zip(width, row[1:])))
print("du: " + ", ".join("%s %s" % (c, "%d KiB" % median["du", c] if c.startswith("memory")
                                     else "%.3f s" % median["du", c]) for c in columns))
if seconds:
    print()
    print("on delayfs (%d files, %d directories): median seconds, wall / user+system" % (latency_files, latency_dirs))
    print("| | " + " | ".join("%s ms" % d for d in delays) + " |")
    print("|---" * (len(delays) + 1) + "|")
    for name in [n for n in names + extra_names if any((n, d) in seconds for d in delays)]:
        print("| %s | " % name + " | ".join(
            "%.2f / %.2f" % (statistics.median(w for w, _ in seconds[name, d]),
                             statistics.median(c for _, c in seconds[name, d])) for d in delays) + " |")
    # The kernel's requests as delayfs counted them, per file of the tree;
    # "waited" counts the calls that slept (a lookup and a getattr each, one
    # listing of a directory once however many readdir requests it took).
    kinds = ["lookup", "getattr", "getxattr", "readdir"]
    for d in delays:
        print()
        print("on delayfs at %s ms: requests per file, as the server counted them (%d files)" % (d, latency_files))
        print("| | " + " | ".join(kinds) + " | other | all | waited | most waiting at once |")
        print("|---" * (len(kinds) + 5) + "|")
        for name in [n for n in names + extra_names if (n, d) in requests]:
            c = requests[name, d]
            everything = sum(v for k, v in c.items() if not k.startswith(("waits", "max_")))
            print("| %s | " % name + " | ".join("%.2f" % (c.get(k, 0) / latency_files) for k in kinds) +
                  " | %.2f | %.2f | %.2f | %d |" % ((everything - sum(c.get(k, 0) for k in kinds)) / latency_files,
                                                  everything / latency_files, c["waits"] / latency_files,
                                                  c["max_waiting"]))
        others = sorted({k for n in names + extra_names for k in requests.get((n, d), {})
                         if k not in kinds and not k.startswith(("waits", "max_"))})
        print("other: " + ", ".join(others))
# tav's processor time (user+system) over the floor's, warm.
floor_columns = [c for c in [label + k for label, _ in trees for k in (" warm cpu", " 2 cores cpu")] +
                 ["flat warm cpu", "flat 2 cores cpu", "ntfs cpu"] if ("floor", c) in median]
print()
print("processor time over the floor's (bench/floor.c: one thread, a listing, then statx and the stored attributes of each entry)")
print("| | " + " | ".join(floor_columns) + " |")
print("|---" * (len(floor_columns) + 1) + "|")
for name in [n for n in names if n.startswith("tav")]:
    print("| %s | " % name + " | ".join("%.2f" % (median[name, c] / median["floor", c]) if (name, c) in median
                                        else "-" for c in floor_columns) + " |")
print("floor: " + ", ".join("%s %.3f s" % (c, median["floor", c]) for c in floor_columns))
print()
print("| | " + " | ".join(columns) + " |")
print("|---" * (len(columns) + 1) + "|")
for row in rows:
    print("| " + " | ".join(row) + " |")
PY

# The counts must agree with find under the walk's rules: regular files,
# links, FIFOs, sockets and devices; no hidden, linked or mounted
# directory is entered (read-only ones are).
check_counts() {  # LABEL TREE (with top.txt at its top)
  local report tav_files tav_bytes find_files find_bytes
  report=$(env -u TAV "$tav" "$2/top.txt")
  tav_files=$(sed -n 's/^   Files : \([0-9]*\);$/\1/p' <<<"$report")
  tav_bytes=$(sed -n '/Directory :/,/Size :/s/^   Size : \([0-9]*\) bytes.*/\1/p' <<<"$report")
  # A link to a directory carries the directory bit: it is no file of the walk.
  find_files=$(find "$2" -xdev \( -type d -name '.*' -prune \) -o ! -type d ! \( -type l -xtype d \) -print | wc -l)
  find_bytes=$(find "$2" -xdev \( -type d -name '.*' -prune \) -o -type f -printf '%s\n' | awk '{s+=$1} END {print s+0}')
  echo "$1: files: tav $tav_files, find $find_files; bytes: tav $tav_bytes, find $find_bytes"
  [ "$tav_files" = "$find_files" ] && [ "$tav_bytes" = "$find_bytes" ] || { echo "COUNTS DIFFER" >&2; return 1; }
}
check_counts 200k "$small"
if [ -n "$ntfs_image" ]; then
  mkdir "$tools/ntfs"
  ntfs_mount "$ntfs_image" "$tools/ntfs" ro
  status=0
  check_counts ntfs "$tools/ntfs/tree" || status=1
  ntfs_umount "$tools/ntfs"
  [ "$status" = 0 ] || exit 1
fi

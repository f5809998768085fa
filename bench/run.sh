#!/usr/bin/env bash
# Times tav's whole run against du and find on the same warm tree, and reports
# the ratios and the peak memory, also on a flat directory. Usage:
# bench/run.sh [FILES] [DIRS]
#   TREE=/path   where the tree is made (default /tmp/tav-bench-FILES), kept for reuse
#   FLAT=N       entries of the flat directory (default 1000000; 0 leaves it out),
#                made in /tmp/tav-bench-flat-N and kept for reuse
#   TAV=/path    the binary (default build/tav)
#   PEERS=1      also gdu (apt-get install gdu), pinned to 2 cores (taskset -c 0,1)
#                and, as root, with a cold page cache: a table of ratios to du
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
files=${1:-200000}
dirs=${2:-20000}
tree=${TREE:-/tmp/tav-bench-$files}
tav=${TAV:-$here/../build/tav}
for tool in hyperfine /usr/bin/time script; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install hyperfine time bsdutils)" >&2; exit 1; }
done
[ -d "$tree" ] || python3 "$here/make_tree.py" "$tree" "$dirs" "$files"
du -s --apparent-size -B1 "$tree" >/dev/null  # warm the caches

json=$(mktemp)
hyperfine -N --warmup 2 --runs "${RUNS:-10}" --export-json "$json" \
  -n tav "$tav $tree/top.txt" \
  -n du "du -s --apparent-size -B1 $tree" \
  -n find "find $tree -type f -printf %s\\n" \
  -n tav-terminal "script -qec 'TERM=xterm $tav $tree/top.txt' /dev/null" \
  -n tav-dumb-terminal "script -qec 'TERM=dumb $tav $tree/top.txt' /dev/null" >/dev/null
python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
du = r["du"]
for name in ("tav", "du", "find", "tav-terminal", "tav-dumb-terminal"):
    x = r[name]
    print("%-13s mean %.3f s  user %.3f s  system %.3f s  (%.2f x du's time, %.2f x du's user time)" % (
        name, x["mean"], x["user"], x["system"], x["mean"] / du["mean"], x["user"] / max(du["user"], 1e-9)))
# Both terminal runs pay for script(1) relaying the pty; only one paints the progress.
print("progress display in a terminal: %+.1f %% against plain mode in the same terminal" % (
    100 * (r["tav-terminal"]["mean"] - r["tav-dumb-terminal"]["mean"]) / r["tav-dumb-terminal"]["mean"]))
PY
rm -f "$json"

# Peers on the same tree, warm on all cores, pinned to two, and cold where the
# page cache may be dropped: the ratio of each to du in one table.
if [ "${PEERS:-0}" = 1 ]; then
  command -v gdu >/dev/null || { echo "PEERS=1 needs gdu (apt-get install gdu)" >&2; exit 1; }
  peers=(-n tav "$tav $tree/top.txt" -n du "du -s --apparent-size -B1 $tree"
         -n find "find $tree -type f -printf %s\\n" -n gdu "gdu -n -s -p --no-prefix $tree")
  table=$(mktemp -d)
  hyperfine -N --warmup 2 --runs "${RUNS:-10}" --export-json "$table/warm.json" "${peers[@]}" >/dev/null
  taskset -c 0,1 hyperfine -N --warmup 2 --runs "${RUNS:-10}" --export-json "$table/pinned.json" "${peers[@]}" >/dev/null
  if [ "$(id -u)" -eq 0 ] && [ -w /proc/sys/vm/drop_caches ]; then
    hyperfine -N --runs "${COLD_RUNS:-3}" --prepare 'sh -c "sync; echo 3 > /proc/sys/vm/drop_caches"' \
      --export-json "$table/cold.json" "${peers[@]}" >/dev/null
  fi
  python3 - "$table" <<'PY'
import json, os, sys
print("%-6s %10s %12s %10s" % ("", "warm", "2 cores", "cold"))
rounds = [json.load(open(os.path.join(sys.argv[1], n + ".json")))["results"] if os.path.exists(os.path.join(sys.argv[1], n + ".json")) else None
          for n in ("warm", "pinned", "cold")]
for name in ("tav", "du", "find", "gdu"):
    cells = []
    for results in rounds:
        if results is None:
            cells.append("-")
            continue
        r = {x["command"]: x["mean"] for x in results}
        cells.append("%.2f x du" % (r[name] / r["du"]))
    print("%-6s %10s %12s %10s" % (name, *cells))
PY
  rm -rf "$table"
fi

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
t=$(peak "$tav" "$tree/top.txt"); d=$(peak du -s --apparent-size -B1 "$tree")
echo "peak memory: tav $t KiB, du $d KiB ($(python3 -c "print('%.2f' % ($t / $d))") x du's)"
if [ "${PEERS:-0}" = 1 ]; then
  g=$(peak gdu -n -s -p --no-prefix "$tree")
  echo "peak memory of gdu: $g KiB ($(python3 -c "print('%.2f' % ($g / $d))") x du's)"
fi

# A flat directory is read whole, sorted and named: its listing must cost
# memory in proportion to its names. The target is a file in it, so the
# directory serves the existence test, the target's entry and the tally.
flat_entries=${FLAT:-1000000}
if [ "$flat_entries" -gt 0 ]; then
  flat=/tmp/tav-bench-flat-$flat_entries
  if [ ! -d "$flat" ]; then
    python3 -c 'import os, sys
os.makedirs(sys.argv[1] + ".part", exist_ok=True)
for i in range(int(sys.argv[2])):
    os.close(os.open(os.path.join(sys.argv[1] + ".part", "file_%07d.dat" % i), os.O_CREAT | os.O_WRONLY, 0o644))
os.rename(sys.argv[1] + ".part", sys.argv[1])' "$flat" "$flat_entries"
  fi
  du -s --apparent-size -B1 "$flat" >/dev/null  # warm the caches
  t=$(peak "$tav" "$flat/file_0000000.dat"); d=$(peak du -s --apparent-size -B1 "$flat")
  echo "peak memory, a flat directory of $flat_entries entries: tav $t KiB, du $d KiB ($(python3 -c "print('%.2f' % ($t / $d))") x du's)"
fi

# The counts must agree with find under the walk's rules: regular files,
# links, FIFOs, sockets and devices; no hidden, read-only, linked or mounted
# directory is entered.
report=$("$tav" "$tree/top.txt")
tav_files=$(sed -n 's/^   Files : \([0-9]*\);$/\1/p' <<<"$report")
tav_bytes=$(sed -n '/Directory :/,/Size :/s/^   Size : \([0-9]*\) bytes.*/\1/p' <<<"$report")
# A link to a directory carries the directory bit: it is no file of the walk.
find_files=$(find "$tree" -xdev \( -type d \( -name '.*' -o ! -perm -u+w \) -prune \) -o ! -type d ! \( -type l -xtype d \) -print | wc -l)
find_bytes=$(find "$tree" -xdev \( -type d \( -name '.*' -o ! -perm -u+w \) -prune \) -o -type f -printf '%s\n' | awk '{s+=$1} END {print s+0}')
echo "files: tav $tav_files, find $find_files; bytes: tav $tav_bytes, find $find_bytes"
[ "$tav_files" = "$find_files" ] && [ "$tav_bytes" = "$find_bytes" ] || { echo "COUNTS DIFFER" >&2; exit 1; }

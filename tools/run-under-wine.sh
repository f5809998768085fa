#!/usr/bin/env bash
# Runs a Windows console program under Wine, as the emulator of a cross-build
# (CMAKE_CROSSCOMPILING_EMULATOR): tools/run-under-wine.sh PROGRAM.exe [ARGS...]
#
# The program and the Wine processes it starts run in a memory cgroup of
# their own, made below this process's (cgroup v1's memory controller, or v2
# where the memory controller is handed down), capped at TAV_WINE_MEMORY
# (default 2G, swap included) and stopped after TAV_WINE_SECONDS (default
# 900): a test that runs away eats neither the machine's memory nor CI's time.
# Without such a cgroup it runs nothing and ends with 77 (CTest: skipped).
#
# WINEPREFIX must be set: a prefix of the build's own (it is made on the first
# run); WINEDEBUG defaults to -all. TAV_WINE_FOREGROUND=1 keeps the program in
# the terminal's foreground process group, so that it reads the keys typed
# and gets Ctrl-C (a test in a tmux pane). No display is needed: the program is a
# console program, and Wine's console in a pipe is plain text.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 PROGRAM.exe [ARGS...]" >&2; exit 2; }
[ -n "${WINEPREFIX:-}" ] || { echo "$0: WINEPREFIX is not set (a prefix inside the build tree)" >&2; exit 2; }
command -v wine >/dev/null 2>&1 || { echo "$0: no wine here (tools/install-deps.sh --wine)" >&2; exit 77; }
export WINEPREFIX WINEDEBUG="${WINEDEBUG:--all}"
memory=$(numfmt --from=iec "${TAV_WINE_MEMORY:-2G}")
seconds=${TAV_WINE_SECONDS:-900}

# The memory cgroup this process is in, and a new one inside it.
group=""
if own=$(sed -n 's/^[0-9]*:memory://p' /proc/self/cgroup) && [ -n "$own" ] &&
   [ -f "/sys/fs/cgroup/memory${own%/}/memory.limit_in_bytes" ]; then
  group="/sys/fs/cgroup/memory${own%/}/tav-wine-$$"
  mkdir "$group"
  echo "$memory" >"$group/memory.limit_in_bytes"
  # memsw counts swap beside memory; it is there only where swap accounting is on.
  [ ! -f "$group/memory.memsw.limit_in_bytes" ] || echo "$memory" >"$group/memory.memsw.limit_in_bytes"
elif own=$(sed -n 's/^0:://p' /proc/self/cgroup) && [ -n "$own" ] &&
     grep -qw memory "/sys/fs/cgroup${own%/}/cgroup.subtree_control" 2>/dev/null; then
  group="/sys/fs/cgroup${own%/}/tav-wine-$$"
  mkdir "$group"
  echo "$memory" >"$group/memory.max"
  [ ! -f "$group/memory.swap.max" ] || echo 0 >"$group/memory.swap.max"
else
  echo "$0: no memory cgroup to cap Wine in (cgroup v1 memory, or v2 with memory handed down): not run" >&2
  exit 77
fi

# Ends what is left in the group (the wineserver and the services it started,
# all of them this run's) and removes it.
finish() {
  wineserver -k >/dev/null 2>&1 || true
  for _ in $(seq 50); do
    [ -s "$group/cgroup.procs" ] || break
    sleep 0.1
  done
  while read -r pid; do kill -KILL "$pid" 2>/dev/null || true; done <"$group/cgroup.procs"
  for _ in $(seq 50); do
    rmdir "$group" 2>/dev/null && return
    sleep 0.1
  done
  echo "$0: could not remove $group" >&2
}
trap finish EXIT

foreground=()
[ "${TAV_WINE_FOREGROUND:-0}" = 0 ] || foreground=(--foreground)
status=0
sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$group" \
  timeout "${foreground[@]}" --kill-after=10 "$seconds" wine "$@" || status=$?
peak=""
[ ! -f "$group/memory.max_usage_in_bytes" ] || peak=$(numfmt --to=iec <"$group/memory.max_usage_in_bytes")
[ ! -f "$group/memory.peak" ] || peak=$(numfmt --to=iec <"$group/memory.peak")
capped=0
[ ! -f "$group/memory.oom_control" ] || capped=$(awk '$1 == "oom_kill" { print $2 }' "$group/memory.oom_control")
[ ! -f "$group/memory.events" ] || capped=$(awk '$1 == "oom_kill" { print $2 }' "$group/memory.events")
if [ "$status" -ne 0 ]; then
  [ "$status" -ne 124 ] || echo "$0: $1 stopped after $seconds s" >&2
  [ "${capped:-0}" = 0 ] || echo "$0: $1 reached the memory cap of ${TAV_WINE_MEMORY:-2G}" >&2
  echo "$0: $1 ended with $status${peak:+, memory at most $peak}" >&2
fi
exit "$status"

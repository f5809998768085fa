"""Runs a program as a job of its own on this terminal, as a job-control shell
does: in its own process group, in the foreground, with this process as its
parent in the same session. Prints the terminal modes check and the exit code.

With --kill-when-stopped, a job that stops is killed as `kill %1` in bash
kills it: the shell takes the terminal back, then sends SIGTERM and SIGCONT to
the job's group; a job that stops again is reported and killed for good."""
import os
import signal
import sys
import termios

signal.signal(signal.SIGTTOU, signal.SIG_IGN)
signal.signal(signal.SIGINT, signal.SIG_IGN)
kill_when_stopped = sys.argv[1:2] == ["--kill-when-stopped"]
argv = sys.argv[2:] if kill_when_stopped else sys.argv[1:]
before = termios.tcgetattr(0)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(0, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    os.execv(argv[0], argv)
# Both sides set the group, as shells do; whichever comes second may find the
# child already running the program, which is no error.
try:
    os.setpgid(pid, pid)
    os.tcsetpgrp(0, pid)
except OSError:
    pass
print("JOB %d" % pid, flush=True)
stops = 0
while True:
    _, status = os.waitpid(pid, os.WUNTRACED | os.WCONTINUED)
    if os.WIFSTOPPED(status):
        stops += 1
        print("STOPPED AGAIN" if stops > 1 and kill_when_stopped else "STOPPED", flush=True)
        if kill_when_stopped and stops > 1:
            os.killpg(pid, signal.SIGKILL)
        elif kill_when_stopped:
            os.tcsetpgrp(0, os.getpgrp())
            os.killpg(pid, signal.SIGTERM)
            os.killpg(pid, signal.SIGCONT)
    elif os.WIFEXITED(status) or os.WIFSIGNALED(status):
        break
os.tcsetpgrp(0, os.getpgrp())
code = os.waitstatus_to_exitcode(status)
after = termios.tcgetattr(0)
print("MODES %s rc=%d" % ("SAME" if before == after else "DIFF", code), flush=True)

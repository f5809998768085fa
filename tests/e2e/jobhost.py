"""Runs a program as a job of its own on this terminal, as a job-control shell
does: in its own process group, in the foreground, with this process as its
parent in the same session. Prints the terminal modes check and the exit code."""
import os
import signal
import sys
import termios

signal.signal(signal.SIGTTOU, signal.SIG_IGN)
signal.signal(signal.SIGINT, signal.SIG_IGN)
before = termios.tcgetattr(0)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(0, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    os.execv(sys.argv[1], sys.argv[1:])
# Both sides set the group, as shells do; whichever comes second may find the
# child already running the program, which is no error.
try:
    os.setpgid(pid, pid)
    os.tcsetpgrp(0, pid)
except OSError:
    pass
print("JOB %d" % pid, flush=True)
while True:
    _, status = os.waitpid(pid, os.WUNTRACED | os.WCONTINUED)
    if os.WIFSTOPPED(status):
        print("STOPPED", flush=True)
    elif os.WIFEXITED(status) or os.WIFSIGNALED(status):
        break
os.tcsetpgrp(0, os.getpgrp())
code = os.waitstatus_to_exitcode(status)
after = termios.tcgetattr(0)
print("MODES %s rc=%d" % ("SAME" if before == after else "DIFF", code), flush=True)

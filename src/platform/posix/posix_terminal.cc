// The terminal on POSIX: standard output, termios raw mode on the controlling
// terminal, and the signal handlers that give the terminal back and take it
// back. Only async-signal-safe calls run inside a handler.
#include "platform/host_terminal.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Colours reset, autowrap on, cursor shown.
constexpr char RestoreSequence[] = "\x1b[0m\x1b[?7h\x1b[?25h";
// Autowrap off, cursor hidden: the screen as the rendering left it.
constexpr char RetakeSequence[] = "\x1b[?7l\x1b[?25l";
constexpr char HideCursorSequence[] = "\x1b[?25l";

// Everything the signal handlers reach, in the one instance they can see.
struct PosixTerminal {
  int KeyboardFd = -1;
  struct termios SavedModes {};
  struct termios RawModes {};
  volatile sig_atomic_t ModesTaken = 0;    // raw mode is set on KeyboardFd
  volatile sig_atomic_t ScreenTaken = 0;   // autowrap is off, colours are set
  volatile sig_atomic_t CursorHidden = 0;
  volatile sig_atomic_t BreakRequested = 0;
  volatile sig_atomic_t SizeChanged = 0;
  volatile sig_atomic_t RepaintNeeded = 0;
};

PosixTerminal Terminal;

// Async-signal-safe: only write and poll.
int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      struct pollfd p = {fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    return n < 0 ? errno : EIO;
  }
  return 0;
}

// The one way the terminal is given back, from a handler or on the way out.
// `forGood` clears the flags, so that no handler gives back or takes back
// anything afterwards.
void GiveBack(bool forGood) {
  if (Terminal.ScreenTaken || Terminal.CursorHidden) {
    if (forGood) {
      Terminal.ScreenTaken = 0;
      Terminal.CursorHidden = 0;
    }
    WriteAll(STDOUT_FILENO, RestoreSequence, sizeof RestoreSequence - 1);
  }
  if (Terminal.ModesTaken) {
    tcsetattr(Terminal.KeyboardFd, TCSADRAIN, &Terminal.SavedModes);
    if (forGood) Terminal.ModesTaken = 0;
  }
}

void TakeBack() {
  if (Terminal.ModesTaken) tcsetattr(Terminal.KeyboardFd, TCSANOW, &Terminal.RawModes);
  if (Terminal.ScreenTaken) {
    WriteAll(STDOUT_FILENO, RetakeSequence, sizeof RetakeSequence - 1);
  } else if (Terminal.CursorHidden) {
    WriteAll(STDOUT_FILENO, HideCursorSequence, sizeof HideCursorSequence - 1);
  }
  Terminal.RepaintNeeded = 1;
}

void InstallHandler(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

void OnBreak(int) { Terminal.BreakRequested = 1; }
void OnResize(int) { Terminal.SizeChanged = 1; }

void OnEndingSignal(int sig) {
  GiveBack(false);
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnStop(int) {
  const int saved = errno;
  GiveBack(false);
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Running again after SIGCONT.
  InstallHandler(SIGTSTP, OnStop, SA_RESTART);
  TakeBack();
  errno = saved;
}

void OnContinue(int) {
  const int saved = errno;
  TakeBack();
  errno = saved;
}

bool Take(volatile sig_atomic_t& flag) {
  if (!flag) return false;
  flag = 0;
  return true;
}

}  // namespace

bool HostOutputIsTerminal() { return isatty(STDOUT_FILENO); }

TerminalSize HostTerminalSize() {
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_col, size.ws_row};
}

int HostWriteOutput(const char* data, size_t size) { return WriteAll(STDOUT_FILENO, data, size); }

int HostWriteError(const char* data, size_t size) { return WriteAll(STDERR_FILENO, data, size); }

void HostInstallSignalHandlers(bool terminal) {
  // A write past the file size limit fails with EFBIG, as a full disk does.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  InstallHandler(SIGINT, OnBreak, SA_RESTART);
  if (!terminal) return;
  InstallHandler(SIGTERM, OnEndingSignal, 0);
  InstallHandler(SIGHUP, OnEndingSignal, 0);
  InstallHandler(SIGTSTP, OnStop, SA_RESTART);
  InstallHandler(SIGCONT, OnContinue, SA_RESTART);
  InstallHandler(SIGWINCH, OnResize, SA_RESTART);
}

bool HostBreakRequested() { return Terminal.BreakRequested; }
bool HostTakeBreak() { return Take(Terminal.BreakRequested); }
bool HostSizeChanged() { return Terminal.SizeChanged; }
bool HostTakeSizeChanged() { return Take(Terminal.SizeChanged); }
bool HostRepaintNeeded() { return Terminal.RepaintNeeded; }
bool HostTakeRepaintNeeded() { return Take(Terminal.RepaintNeeded); }

void HostNoteScreenTaken(bool taken) { Terminal.ScreenTaken = taken; }
void HostNoteCursorHidden(bool hidden) { Terminal.CursorHidden = hidden; }

void HostOpenKeyboard() {
  if (Terminal.KeyboardFd >= 0) return;
  // Read-only: the keyboard is read and its modes set, nothing is written to it.
  Terminal.KeyboardFd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (Terminal.KeyboardFd < 0 && isatty(STDIN_FILENO)) Terminal.KeyboardFd = dup(STDIN_FILENO);
  if (Terminal.KeyboardFd < 0 || tcgetattr(Terminal.KeyboardFd, &Terminal.SavedModes) != 0) return;
  struct termios& raw = Terminal.RawModes;
  raw = Terminal.SavedModes;
  // Raw input, but signals kept: Ctrl-C must still arrive as SIGINT.
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW keeps what was typed ahead.
  if (tcsetattr(Terminal.KeyboardFd, TCSANOW, &Terminal.RawModes) == 0) Terminal.ModesTaken = 1;
}

bool HostHasKeyboard() { return Terminal.KeyboardFd >= 0; }

KeyRead HostWaitKeyByte(unsigned char& byte) {
  struct pollfd p = {Terminal.KeyboardFd, POLLIN, 0};
  const int ready = poll(&p, 1, -1);
  if (ready < 0 && errno == EINTR) return KeyRead::Interrupted;
  if (ready < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return KeyRead::Ended;
  const ssize_t n = read(Terminal.KeyboardFd, &byte, 1);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return KeyRead::Interrupted;
  return n == 1 ? KeyRead::Byte : KeyRead::Ended;
}

bool HostKeyByteWithin(int timeoutMs, unsigned char& byte) {
  struct pollfd p = {Terminal.KeyboardFd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  return read(Terminal.KeyboardFd, &byte, 1) == 1;
}

void HostGiveBackTerminal() { GiveBack(true); }

int64_t HostMonotonicNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void HostEndProcess(int code) { _exit(code); }

// The terminal on POSIX: standard output and error, termios raw mode on the
// controlling terminal, the keys read from it, and the signal handlers that
// give the terminal back and take it back. Only async-signal-safe calls run
// inside a handler.
#include "platform/host/terminal_io.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/console_io.h"
#include "platform/host/posix/terminal_state.h"

namespace host {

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
  volatile sig_atomic_t GivenBack = 0;     // given back for a stop, not yet taken back
  // Also read by the threads and helpers that wait on the program's behalf,
  // which give up their wait when it is set.
  std::atomic<int> BreakRequested = 0;
  volatile sig_atomic_t SizeChanged = 0;
  volatile sig_atomic_t RepaintNeeded = 0;
};

PosixTerminal Terminal;
// Set in a handler: only an atomic that takes no lock may be.
static_assert(std::atomic<int>::is_always_lock_free);

// The stack a thread's signal handlers run on: a handler gives the terminal
// back with a few calls, and must still run when the thread's own stack has
// overflowed.
constexpr size_t SignalStackBytes = 64 * 1024;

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

// A process outside the terminal's foreground group that sets its modes (or
// writes to it under TOSTOP) gets SIGTTOU, which stops it: blocked while the
// terminal is given back or taken back, so that a job killed in the
// background ends instead of stopping again. Async-signal-safe.
class TtouBlocked {
 public:
  TtouBlocked() {
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &saved_);
  }
  ~TtouBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  TtouBlocked(const TtouBlocked&) = delete;
  TtouBlocked& operator=(const TtouBlocked&) = delete;

 private:
  sigset_t saved_;
};

// Whether the program's process group owns the terminal; true when the
// terminal cannot tell. Async-signal-safe.
bool InForeground() {
  const int fd = Terminal.KeyboardFd >= 0 ? Terminal.KeyboardFd : STDOUT_FILENO;
  const pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();
}

// The one way the terminal is given back, from a handler or on the way out.
// `forGood` clears the flags, so that no handler gives back or takes back
// anything afterwards; otherwise it is given back for a stop. A terminal
// given back for a stop is not given back again.
void GiveBack(bool forGood) {
  const TtouBlocked blocked;
  if (!Terminal.GivenBack) {
    if (Terminal.ScreenTaken || Terminal.CursorHidden)
      WriteAll(STDOUT_FILENO, RestoreSequence, sizeof RestoreSequence - 1);
    if (Terminal.ModesTaken) tcsetattr(Terminal.KeyboardFd, TCSADRAIN, &Terminal.SavedModes);
  }
  if (forGood) {
    Terminal.ScreenTaken = 0;
    Terminal.CursorHidden = 0;
    Terminal.ModesTaken = 0;
    Terminal.GivenBack = 0;
  } else {
    Terminal.GivenBack = 1;
  }
}

// Takes the terminal back after a stop, when the program runs in the
// foreground again; a job continued in the background leaves the terminal to
// the shell until it is brought to the foreground (which sends SIGCONT again).
void TakeBack() {
  if (!InForeground()) return;
  const TtouBlocked blocked;
  if (Terminal.ModesTaken) tcsetattr(Terminal.KeyboardFd, TCSANOW, &Terminal.RawModes);
  if (Terminal.ScreenTaken) {
    WriteAll(STDOUT_FILENO, RetakeSequence, sizeof RetakeSequence - 1);
  } else if (Terminal.CursorHidden) {
    WriteAll(STDOUT_FILENO, HideCursorSequence, sizeof HideCursorSequence - 1);
  }
  Terminal.GivenBack = 0;
  Terminal.RepaintNeeded = 1;
}

void InstallHandler(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

void OnBreak(int) { Terminal.BreakRequested.store(1); }
void OnResize(int) { Terminal.SizeChanged = 1; }

// SIGTERM, SIGHUP and the signals of a fault or an abort: the terminal is
// given back, then the signal ends the program with its default action (the
// parent sees it, a core is dumped where one would be). Runs on the signal
// stack, so a stack overflow reaches it too.
void OnEndingSignal(int sig) {
  GiveBack(true);
  signal(sig, SIG_DFL);
  raise(sig);  // blocked in the handler: delivered when it returns
}

void OnStop(int) {
  const int saved = errno;
  GiveBack(false);
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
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

void HoldClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // An O_PATH descriptor reads and writes nothing: every read and write
    // fails with EBADF, as on the closed descriptor, and opening it opens no
    // device. The lowest free descriptor is the one that was closed.
    int held = open("/dev/null", O_PATH);
    if (held < 0) held = open("/", O_PATH);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

TerminalSize ReadTerminalSize() {
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_col, size.ws_row};
}

int WriteOutput(const char* data, size_t size) { return WriteAll(STDOUT_FILENO, data, size); }

int WriteError(const char* data, size_t size) { return WriteAll(STDERR_FILENO, data, size); }

bool ReaderClosed(int error) { return error == EPIPE; }

const char* ErrorText(int error) { return strerror(error); }

void InstallSignalHandlers(bool terminal) {
  // A write past the file size limit fails with EFBIG, as a full disk does.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  InstallHandler(SIGINT, OnBreak, SA_RESTART);
  if (!terminal) return;
  PrepareSignalStack();
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
    InstallHandler(sig, OnEndingSignal, SA_ONSTACK);
  InstallHandler(SIGTSTP, OnStop, SA_RESTART);
  InstallHandler(SIGCONT, OnContinue, SA_RESTART);
  InstallHandler(SIGWINCH, OnResize, SA_RESTART);
}

bool BreakRequested() { return Terminal.BreakRequested.load() != 0; }
bool TakeBreak() { return Terminal.BreakRequested.exchange(0) != 0; }
bool SizeChanged() { return Terminal.SizeChanged; }
bool TakeSizeChanged() { return Take(Terminal.SizeChanged); }
bool RepaintNeeded() { return Terminal.RepaintNeeded; }
bool TakeRepaintNeeded() { return Take(Terminal.RepaintNeeded); }

void NoteScreenTaken(bool taken) { Terminal.ScreenTaken = taken; }
void NoteCursorHidden(bool hidden) { Terminal.CursorHidden = hidden; }

void OpenKeyboard() {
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

bool HasKeyboard() { return Terminal.KeyboardFd >= 0; }

namespace {

enum class ByteRead { Byte, Interrupted, Ended };

// Waits as long as it takes for one byte from the keyboard.
ByteRead WaitKeyByte(unsigned char& byte) {
  struct pollfd p = {Terminal.KeyboardFd, POLLIN, 0};
  const int ready = poll(&p, 1, -1);
  if (ready < 0 && errno == EINTR) return ByteRead::Interrupted;
  if (ready < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return ByteRead::Ended;
  const ssize_t n = read(Terminal.KeyboardFd, &byte, 1);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return ByteRead::Interrupted;
  return n == 1 ? ByteRead::Byte : ByteRead::Ended;
}

// One byte that arrives within `timeoutMs`; false when none did.
bool KeyByteWithin(int timeoutMs, unsigned char& byte) {
  struct pollfd p = {Terminal.KeyboardFd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  return read(Terminal.KeyboardFd, &byte, 1) == 1;
}

// Takes the rest of the key whose first byte was `first`: an escape sequence
// or the continuation bytes of a UTF-8 character, when they arrive with it.
void SwallowRestOfKey(unsigned char first) {
  constexpr int Moment = 30;
  unsigned char byte;
  if (first == 0x1B) {
    if (!KeyByteWithin(Moment, byte)) return;
    if (byte == 'O') {
      KeyByteWithin(Moment, byte);
    } else if (byte == '[') {
      while (KeyByteWithin(Moment, byte) && !(byte >= 0x40 && byte <= 0x7E)) {
      }
    }
    return;
  }
  int more = (first & 0xE0) == 0xC0 ? 1 : (first & 0xF0) == 0xE0 ? 2 : (first & 0xF8) == 0xF0 ? 3 : 0;
  while (more-- > 0 && KeyByteWithin(Moment, byte)) {
  }
}

}  // namespace

KeyRead WaitKey() {
  unsigned char byte;
  switch (WaitKeyByte(byte)) {
    case ByteRead::Interrupted:
      return KeyRead::Interrupted;
    case ByteRead::Ended:
      return KeyRead::Ended;
    case ByteRead::Byte:
      break;
  }
  SwallowRestOfKey(byte);
  return KeyRead::Key;
}

void GiveBackTerminal() { GiveBack(true); }

void PrepareSignalStack() {
  // Mapped, not allocated: this also serves a thread that runs out of memory.
  void* base = mmap(nullptr, SignalStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return;
  stack_t stack {};
  stack.ss_sp = base;
  stack.ss_size = SignalStackBytes;
  if (sigaltstack(&stack, nullptr) != 0) munmap(base, SignalStackBytes);
}

int64_t MonotonicNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void EndProcess(int code) { _exit(code); }

}  // namespace host

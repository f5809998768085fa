// Terminal and plain renderings of the screen model.
//
// On a terminal the model is painted with cursor positioning and 16-colour SGR,
// sending only the cells that changed since the last paint, each as a written
// character so that every cell carries its colour. Paints are throttled so that
// a fast walk is not slowed by the terminal.
#include "platform/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/screen.h"

OutputKind Output = OutputKind::Plain;
volatile sig_atomic_t BreakRequested = 0;

namespace {

constexpr long PaintIntervalNs = 33'000'000;  // about 30 paints a second
constexpr char RestoreSequence[] = "\x1b[0m\x1b[?7h\x1b[?25h";
constexpr char RetakeSequence[] = "\x1b[?7l\x1b[?25l";

// Bytes gathered for standard output. They leave only through FlushOutput, so one paint normally
// goes out as one write.
std::string Pending;
bool Colour = true;
bool Silent = false;  // in-process tests read the model and want no output
bool WriteFailed = false;  // nothing more is painted on the way out

// Terminal state shared with the signal handlers.
int KeyboardFd = -1;
struct termios SavedModes, RawModes;
volatile sig_atomic_t ModesTaken = 0;    // raw mode is set on KeyboardFd
volatile sig_atomic_t ScreenTaken = 0;   // autowrap is off, cursor may be hidden
volatile sig_atomic_t CursorHiddenNow = 0;
// Starts at 1 because Painted says nothing about the terminal before the first paint.
volatile sig_atomic_t RepaintAll = 1;
volatile sig_atomic_t SizeChanged = 0;

ScreenCell Painted[ScreenRows][ScreenColumns];
int TerminalColumns = ScreenColumns, TerminalRows = ScreenRows;
struct timespec LastPaint{};
unsigned OpsSinceClock = 0;


// Writes everything, going on after partial writes and interruptions. With `fatal` false any other
// failure is dropped silently, which the exit paths rely on.
void WriteAll(int fd, const char* data, size_t size, bool fatal) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // A non-blocking descriptor is full: wait up to 100 ms for room, then try again whatever
      // poll said.
      struct pollfd p = {fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (!fatal) return;
    const int error = n < 0 ? errno : EIO;
    // Both steps must precede EndWithRuntimeError: it calls FinishOutput, which would otherwise
    // flush the same bytes, fail again and recurse into this function.
    Pending.clear();
    WriteFailed = true;
    EndWithRuntimeError(101, "cannot write the screen", error);
  }
}

// Runs inside signal handlers, so it calls write directly. Pending may be half changed by the code
// the signal interrupted.
void SignalWrite(const char* text) {
  if (ScreenTaken || CursorHiddenNow) {
    ssize_t ignored = write(STDOUT_FILENO, text, std::strlen(text));
    (void)ignored;
  }
}

// Leaves the Taken flags set, unlike RestoreTerminal, so that TakeBackTerminal knows what to take
// again after a stop.
void GiveBackTerminal() {
  SignalWrite(RestoreSequence);
  if (ModesTaken) tcsetattr(KeyboardFd, TCSADRAIN, &SavedModes);
}

void TakeBackTerminal() {
  if (ModesTaken) tcsetattr(KeyboardFd, TCSANOW, &RawModes);
  if (ScreenTaken) SignalWrite(RetakeSequence);
  else if (CursorHiddenNow) SignalWrite("\x1b[?25l");
  // Other programs may have written over the screen meanwhile, so Painted no longer describes it.
  // The painting itself is left to the next paint outside the handler.
  RepaintAll = 1;
}

void OnBreak(int) { BreakRequested = 1; }
void OnResize(int) { SizeChanged = 1; }

void OnEndingSignal(int sig) {
  GiveBackTerminal();
  // With the default action back in place, the raised signal ends the process once this handler
  // returns, and the parent sees death by that signal.
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnStop(int) {
  const int saved = errno;
  GiveBackTerminal();
  signal(SIGTSTP, SIG_DFL);
  // SIGTSTP is blocked while its own handler runs. Without unblocking it the raise would stay
  // pending and the process would not stop here, before the terminal is taken back.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Running again after SIGCONT.
  struct sigaction action {};
  action.sa_handler = OnStop;
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
  TakeBackTerminal();
  errno = saved;
}

// Also covers a stop by SIGSTOP, which no handler can catch. After a SIGTSTP stop both handlers
// take the terminal back, which only repeats the same settings.
void OnContinue(int) {
  const int saved = errno;
  TakeBackTerminal();
  errno = saved;
}

void Handle(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// The paintable area is the smaller of terminal and model in each direction. If the size cannot be
// read or is zero, the full model size stands.
void ReadTerminalSize() {
  struct winsize size {};
  TerminalColumns = ScreenColumns;
  TerminalRows = ScreenRows;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    TerminalColumns = size.ws_col < ScreenColumns ? size.ws_col : ScreenColumns;
    TerminalRows = size.ws_row < ScreenRows ? size.ws_row : ScreenRows;
  }
}

// CGA colour order to ANSI colour order.
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int n) {
  char text[12];
  const int length = std::snprintf(text, sizeof text, "%d", n);
  out.append(text, size_t(length));
}

// Bit 7 is ignored. Example: 0x1E has fore 14 and back 1, giving 90 + AnsiColour[6] = 93 and 40 +
// AnsiColour[1] = 44, so "\x1b[0;93;44m". 0x07 becomes a plain reset, which shows the terminal's
// own default colours.
void AppendColour(std::string& out, uint8_t attr) {
  if (!Colour) return;
  if ((attr & 0x7F) == 0x07) {
    out += "\x1b[0m";
    return;
  }
  const int fore = attr & 0x0F, back = (attr >> 4) & 0x07;
  out += "\x1b[0;";
  AppendNumber(out, fore < 8 ? 30 + AnsiColour[fore] : 90 + AnsiColour[fore - 8]);
  out += ';';
  AppendNumber(out, 40 + AnsiColour[back]);
  out += 'm';
}

// Column and row count from 1; the sequence itself wants the row first.
void AppendMove(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

void OpenKeyboard() {
  if (KeyboardFd >= 0 || Output != OutputKind::Terminal) return;
  // Read-only: the keyboard is read and its modes set, nothing is written to it.
  KeyboardFd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (KeyboardFd < 0 && isatty(STDIN_FILENO)) KeyboardFd = dup(STDIN_FILENO);
  if (KeyboardFd < 0 || tcgetattr(KeyboardFd, &SavedModes) != 0) return;
  RawModes = SavedModes;
  // Raw input, but signals kept: Ctrl-C must still arrive as SIGINT.
  RawModes.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | IEXTEN);
  RawModes.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  // A read waits for one byte without a timer; timeouts come from poll in ReadByteWithin.
  RawModes.c_cc[VMIN] = 1;
  RawModes.c_cc[VTIME] = 0;
  // TCSANOW keeps what was typed ahead.
  if (tcsetattr(KeyboardFd, TCSANOW, &RawModes) == 0) ModesTaken = 1;
}

bool ReadByteWithin(int timeoutMs, unsigned char& byte) {
  struct pollfd p = {KeyboardFd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  return read(KeyboardFd, &byte, 1) == 1;
}

// Takes the rest of the key whose first byte was `first`: an escape sequence
// or the continuation bytes of a UTF-8 character, when they arrive with it.
void SwallowRestOfKey(unsigned char first) {
  // Milliseconds to wait for each further byte. It tells a lone Esc press, after which nothing
  // follows, from an escape sequence.
  constexpr int Moment = 30;
  unsigned char byte;
  if (first == 0x1B) {
    if (!ReadByteWithin(Moment, byte)) return;
    if (byte == 'O') {
      ReadByteWithin(Moment, byte);
    } else if (byte == '[') {
      // Such a sequence ends at its first byte in 0x40..0x7E: "A" in ESC [ A, "~" in ESC [ 3 ~.
      // Bytes left unread would count as further key presses.
      while (ReadByteWithin(Moment, byte) && !(byte >= 0x40 && byte <= 0x7E)) {
      }
    }
    return;
  }
  // The lead byte gives the number of continuation bytes: 0xC3 has 1, 0xE2 has 2, 0xF0 has 3, and
  // ASCII has none.
  int more = (first & 0xE0) == 0xC0 ? 1 : (first & 0xF0) == 0xE0 ? 2 : (first & 0xF8) == 0xF0 ? 3 : 0;
  while (more-- > 0 && ReadByteWithin(Moment, byte)) {
  }
}

}  // namespace

// Gives the terminal back; never fails, since it runs on the way out.
void RestoreTerminal() {
  if (ScreenTaken || CursorHiddenNow) {
    // Cleared before the write, so a signal arriving later does not send the sequence again, and a
    // second call does nothing.
    ScreenTaken = 0;
    CursorHiddenNow = 0;
    WriteAll(STDOUT_FILENO, RestoreSequence, sizeof RestoreSequence - 1, false);
  }
  if (ModesTaken) {
    tcsetattr(KeyboardFd, TCSADRAIN, &SavedModes);
    ModesTaken = 0;
  }
}

void StartOutput() {
  Silent = false;
  const char* term = std::getenv("TERM");
  const bool smart = isatty(STDOUT_FILENO) && term && *term && std::strcmp(term, "dumb") != 0;
  Output = smart ? OutputKind::Terminal : OutputKind::Plain;
  const char* noColour = std::getenv("NO_COLOR");
  Colour = !(noColour && *noColour);
  // A failed write must show as an error, not kill the program silently.
  signal(SIGPIPE, SIG_IGN);
  // SA_RESTART resumes interrupted reads and writes, but poll still returns EINTR. That is how
  // Ctrl-C or a resize wakes WaitKeyFromTerminal.
  Handle(SIGINT, OnBreak, SA_RESTART);
  if (Output == OutputKind::Terminal) {
    Handle(SIGTERM, OnEndingSignal, 0);
    Handle(SIGHUP, OnEndingSignal, 0);
    Handle(SIGTSTP, OnStop, SA_RESTART);
    Handle(SIGCONT, OnContinue, SA_RESTART);
    Handle(SIGWINCH, OnResize, SA_RESTART);
  }
}

void StartSilentOutput() {
  Output = OutputKind::Plain;
  Silent = true;
}

void FlushOutput() {
  if (Silent) Pending.clear();
  if (Pending.empty()) return;
  WriteAll(STDOUT_FILENO, Pending.data(), Pending.size(), true);
  Pending.clear();
}

void EmitStreamed(std::string_view dosText) {
  for (char c : dosText) AppendGlyph(Pending, uint8_t(c));
  FlushOutput();
}

void EmitStreamedLineEnd() {
  Pending += Output == OutputKind::Terminal ? "\r\n" : "\n";
  FlushOutput();
}

void TakeScreen() {
  // Set first: PaintNow does nothing without it, and the signal handlers restore the terminal only
  // when it or CursorHiddenNow is set.
  ScreenTaken = 1;
  ReadTerminalSize();
  Pending += "\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
  RepaintAll = 1;
  PaintNow();
}

void ApplyCursorVisibility() {
  if (Output != OutputKind::Terminal) return;
  // The keyboard is opened when the program first hides the cursor; until then the terminal modes
  // stay untouched.
  if (Screen.CursorHidden) OpenKeyboard();
  if (bool(CursorHiddenNow) == Screen.CursorHidden) return;
  Pending += Screen.CursorHidden ? "\x1b[?25l" : "\x1b[?25h";
  CursorHiddenNow = Screen.CursorHidden;
  FlushOutput();
}

void PaintIfDue() {
  if (!ScreenTaken) return;
  // Reads the clock only on every 64th call, since this runs at each directory search. A resize or
  // a requested repaint skips both this count and the interval.
  if (!SizeChanged && !RepaintAll && (++OpsSinceClock & 63) != 0) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long elapsed = (now.tv_sec - LastPaint.tv_sec) * 1'000'000'000L + (now.tv_nsec - LastPaint.tv_nsec);
  if (elapsed >= PaintIntervalNs || SizeChanged || RepaintAll) PaintNow();
}

void PaintNow() {
  if (!ScreenTaken) return;
  clock_gettime(CLOCK_MONOTONIC, &LastPaint);
  if (SizeChanged) {
    // Cleared before the size is read, so a resize arriving in between is caught by the next
    // paint.
    SizeChanged = 0;
    ReadTerminalSize();
    Pending += "\x1b[0m\x1b[2J";
    RepaintAll = 1;
  }
  const bool all = RepaintAll;
  // Cleared before the loop for the same reason: a handler that asks for a repaint during this
  // paint gets it at the next one.
  RepaintAll = 0;
  // Values no cell can have, so the first cell sent always gets a move and a colour.
  int atColumn = 0, atRow = 0, colour = -1;
  for (int r = 0; r < TerminalRows; ++r) {
    for (int c = 0; c < TerminalColumns; ++c) {
      const ScreenCell cell = CellAt(c + 1, r + 1);
      if (!all && cell == Painted[r][c]) continue;
      Painted[r][c] = cell;
      // Neighbouring changed cells follow each other without a move, because writing a character
      // already advances the cursor.
      if (atRow != r + 1 || atColumn != c + 1) AppendMove(Pending, c + 1, r + 1);
      if (cell.Attr != colour) {
        AppendColour(Pending, cell.Attr);
        colour = cell.Attr;
      }
      AppendGlyph(Pending, cell.Char);
      atRow = r + 1;
      // With autowrap off the cursor sticks at the last column. Zero marks the position as unknown
      // and forces a move: with 80 columns, c = 79 gives 81, which is past the edge.
      atColumn = c + 2 <= TerminalColumns ? c + 2 : 0;
    }
  }
  if (Screen.CursorColumn <= TerminalColumns && Screen.CursorRow <= TerminalRows)
    AppendMove(Pending, Screen.CursorColumn, Screen.CursorRow);
  FlushOutput();
}

void WaitKeyFromTerminal() {
  PaintNow();
  // Without a keyboard there is no key to wait for, so this returns at once after painting.
  if (KeyboardFd < 0) return;
  for (;;) {
    if (BreakRequested) return;
    // A signal interrupts the poll below and leads back here, so a resize or a resume shows while
    // waiting.
    if (SizeChanged || RepaintAll) PaintNow();
    struct pollfd p = {KeyboardFd, POLLIN, 0};
    const int ready = poll(&p, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return;
    unsigned char byte;
    const ssize_t n = read(KeyboardFd, &byte, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    SwallowRestOfKey(byte);
    return;
  }
}

// Trailing blanks and zero cells are cut from each row, but an empty row still yields its line
// end.
void DumpPlainScreen() {
  for (const auto& row : Screen.Chars) {
    int end = ScreenColumns;
    while (end > 0 && (row[end - 1] == ' ' || row[end - 1] == 0)) --end;
    for (int c = 0; c < end; ++c) AppendGlyph(Pending, row[c]);
    Pending += '\n';
  }
  FlushOutput();
}

void EndWithRuntimeError(int code, const char* what, int error) {
  // Comes first so that the message appears after the last screen, on a terminal already restored.
  FinishOutput();
  char line[200];
  const int length = std::snprintf(line, sizeof line, "tav: runtime error %d: %s: %s\n", code, what,
                                   std::strerror(error));
  WriteAll(STDERR_FILENO, line, size_t(length), false);
  _exit(code);
}

void FinishOutput() {
  // After a failed write painting would only fail again, but the terminal modes must still be
  // given back.
  if (!WriteFailed) {
    if (ScreenTaken) PaintNow();
    FlushOutput();
  }
  RestoreTerminal();
}

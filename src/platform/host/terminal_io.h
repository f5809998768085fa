// What the console needs of the host around its output (console_io.h):
// standard error, the size of the terminal, the signals that touch them, the
// text of an error, a clock and the end of the process. The host keeps what
// its signal handlers must reach.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// Holds the place of each standard input, output and error that the process
// was started without, so that no descriptor it opens later takes one of
// them (the helper's socket as standard output would be written to as the
// screen); what is read from or written to such a place still fails as on a
// closed descriptor. Called first, before anything is opened.
void HoldClosedStandardStreams();

// The size of the terminal on standard output, in cells; both 0 when the host
// cannot tell.
struct TerminalSize {
  int Columns = 0;
  int Rows = 0;
};
TerminalSize ReadTerminalSize();

// Writes all of `data` on standard error, retrying when interrupted and
// waiting when the output is full. 0 when everything was written, else the
// error number. Takes no memory, so that it also tells of running out of it.
int WriteError(const char* data, size_t size);

// The host's own text for an error number that one of its calls returned
// ("Broken pipe"); never null, takes no memory.
const char* ErrorText(int error);

// Ignores SIGPIPE and SIGXFSZ, so that a failed write shows as an error, and
// makes Ctrl-C a break request. With `terminal` also: SIGTERM, SIGHUP,
// SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE and SIGILL give the terminal back
// before the program ends by them (a stack overflow included), SIGTSTP gives
// it back before the stop and SIGCONT takes it back when the program is in the
// foreground again, SIGWINCH notes the new size. Giving back and taking back
// never stop the program, even from the background.
void InstallSignalHandlers(bool terminal);
// Gives the calling thread a stack of its own for signal handlers, so that
// they run even when its stack has overflowed.
void PrepareSignalStack();

// The break request that Ctrl-C sets: tested (from any thread), or taken
// (tested and cleared).
bool BreakRequested();
bool TakeBreak();

// Set by the signal handlers: the terminal was resized, or it was given back
// and taken again, so what it shows is no longer known. Tested, or taken.
bool SizeChanged();
bool TakeSizeChanged();
bool RepaintNeeded();
bool TakeRepaintNeeded();

// Gives the terminal back as it was found: colours reset, autowrap on and the
// cursor shown when the screen was taken or the cursor hidden (console_io.h),
// then the keyboard's modes. Never fails, since it runs on the way out; afterwards
// nothing is given back or taken back by the signal handlers.
void GiveBackTerminal();

// Nanoseconds on a clock that only goes forward.
int64_t MonotonicNs();

// Ends the process at once with `code`, flushing nothing.
[[noreturn]] void EndProcess(int code);

}  // namespace host

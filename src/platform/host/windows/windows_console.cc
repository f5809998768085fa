// Standard output and error on Windows, the break and the process's end.
// Output is plain text: UTF-8 with CR LF line ends into a pipe or a file,
// and the same text as UTF-16 by WriteConsoleW where it is a console.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/codepage/cp437.h"
#include "platform/host/console_io.h"
#include "platform/host/terminal_io.h"
#include "platform/host/windows/text.h"

namespace host {

namespace {

struct Output {
  std::string Pending;
  bool Examined = false;
  bool Console = false;  // standard output is a console
};

Output Out;
std::atomic<bool> Break{false};

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Writes UTF-8 text whole: converted to UTF-16 for a console, as it is
// elsewhere. 0 or the error.
int WriteAll(HANDLE handle, bool console, const char* data, size_t size) {
  if (!handle || handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  while (size > 0) {
    // In pieces that end on a character, through a buffer on the stack.
    size_t piece = std::min<size_t>(size, 4096);
    while (piece < size && piece > 0 && (uint8_t(data[piece]) & 0xC0) == 0x80) --piece;
    if (piece == 0) piece = std::min<size_t>(size, 4096);
    if (console) {
      wchar_t wide[4096];
      const int length = MultiByteToWideChar(CP_UTF8, 0, data, int(piece), wide, 4096);
      for (int at = 0; at < length;) {
        DWORD written = 0;
        if (!WriteConsoleW(handle, wide + at, DWORD(length - at), &written, nullptr)) return int(GetLastError());
        at += int(written);
      }
    } else {
      for (size_t at = 0; at < piece;) {
        DWORD written = 0;
        if (!WriteFile(handle, data + at, DWORD(piece - at), &written, nullptr)) return int(GetLastError());
        at += written;
      }
    }
    data += piece;
    size -= piece;
  }
  return 0;
}

BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    Break.store(true);
    return TRUE;
  }
  // Close, logoff and shutdown: the program ends with 255.
  ExitProcess(255);
}

}  // namespace

// A drive with no medium fails as DOS's did, with no dialog.
void HoldClosedStandardStreams() { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }

// The screen in cells comes with the console itself; until then a console
// is written to as plain text, as a pipe is.
ConsoleTraits ExamineConsole() {
  Out.Console = IsConsole(GetStdHandle(STD_OUTPUT_HANDLE));
  Out.Examined = true;
  return {false, false};
}

TerminalSize ReadTerminalSize() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return {};
  return {info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
}

// "\n" goes out as CR LF, through a buffer on the stack (no memory is taken).
int WriteError(const char* data, size_t size) {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  const bool console = IsConsole(handle);
  char buffer[1024];
  size_t used = 0;
  for (size_t i = 0; i < size; ++i) {
    if (used + 2 > sizeof buffer) {
      if (const int error = WriteAll(handle, console, buffer, used)) return error;
      used = 0;
    }
    if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) buffer[used++] = '\r';
    buffer[used++] = data[i];
  }
  return used > 0 ? WriteAll(handle, console, buffer, used) : 0;
}

const char* ErrorText(int error) {
  static char text[512];
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(error),
                                      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
  if (length == 0) {
    std::strcpy(text, "Unknown error");
    return text;
  }
  // Without the line end and the full stop the system's texts close with.
  size_t end = length;
  while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == '.' || text[end - 1] == ' '))
    --end;
  text[end] = 0;
  return text;
}

void PutConsoleText(std::string_view dosText) {
  for (char c : dosText) AppendGlyph(Out.Pending, uint8_t(c));
}

void PutConsoleLineEnd() { Out.Pending += "\r\n"; }

// No screen is taken while output is plain.
void TakeConsoleScreen(bool) {}
void ClearConsoleScreen() {}
void PutConsoleCell(int, int, ConsoleCell) {}
void PlaceConsoleCursor(int, int) {}
void ShowConsoleCursor(bool) {}

int FlushConsole() {
  std::string text;
  text.swap(Out.Pending);
  if (text.empty()) return 0;
  if (!Out.Examined) ExamineConsole();
  return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), Out.Console, text.data(), text.size());
}

bool ReaderClosed(int error) { return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA; }

void OpenKeyboard() {}
bool HasKeyboard() { return false; }
KeyRead WaitKey() { return KeyRead::Ended; }

// Ctrl-C and Ctrl-Break are break requests; an inherited "Ctrl-C ignored"
// is undone first.
void InstallSignalHandlers(bool) {
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

void PrepareSignalStack() {}

bool BreakRequested() { return Break.load(); }
bool TakeBreak() { return Break.exchange(false); }
bool SizeChanged() { return false; }
bool TakeSizeChanged() { return false; }
bool RepaintNeeded() { return false; }
bool TakeRepaintNeeded() { return false; }

void GiveBackTerminal() {}

int64_t MonotonicNs() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return int64_t(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const int64_t ticks = now.QuadPart;
  return ticks / frequency * 1000000000 + ticks % frequency * 1000000000 / frequency;
}

[[noreturn]] void EndProcess(int code) {
  ExitProcess(UINT(code));
}

}  // namespace host

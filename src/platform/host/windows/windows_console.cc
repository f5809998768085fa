// Standard output and error on Windows, the keyboard, the break and the
// process's end. Into a pipe or a file output is plain text: UTF-8 with CR LF
// line ends. On a console, text before the screen is taken goes out as UTF-16
// by WriteConsoleW; the screen taken is drawn as cells by WriteConsoleOutputW
// at the visible window's top-left, and keys are read as input records.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/codepage/cp437.h"
#include "platform/host/console_io.h"
#include "platform/host/terminal_io.h"
#include "platform/host/windows/console_rules.h"
#include "platform/host/windows/text.h"

namespace host {

namespace {

struct Output {
  std::string Pending;
  bool Examined = false;
  bool Console = false;  // standard output is a console
  // The console's screen buffer could be read: the screen can be taken.
  bool Screen = false;
  uint8_t StartAttribute = 0x07;
  // The screen taken: the cells drawn since the last flush, within the
  // rectangle Dirty (columns and rows from 0; empty when Right < Left).
  bool ScreenTaken = false;
  bool Colour = true;
  bool ClearPending = false;
  CHAR_INFO Cells[25][80] = {};
  SMALL_RECT Dirty = {80, 25, -1, -1};
  int CursorColumn = 0, CursorRow = 0;  // a cursor move to make (0: none)
  int CursorShown = -1;                 // a visibility to set (-1: none)
  // The visible window at the last flush, so that a scroll or a resize
  // between key waits is seen too.
  SMALL_RECT Window = {0, 0, -1, -1};
};

// What the console was found with, given back on every way out: by the
// program's thread, or by the control handler's on a close.
struct Found {
  HANDLE OutputHandle = nullptr;
  DWORD OutputMode = 0;
  WORD Attribute = 0x07;
  CONSOLE_CURSOR_INFO Cursor = {25, TRUE};
  bool OutputKept = false;  // the output's mode, attribute and cursor were read
  HANDLE InputHandle = nullptr;
  DWORD InputMode = 0;
  bool InputTaken = false;
  std::atomic<bool> GivenBack{false};
};

Output Out;
Found Console;
std::atomic<bool> Break{false};
std::atomic<bool> Resized{false};
// Signalled by the control handler on a break, so that a wait for a key ends.
HANDLE BreakEvent = nullptr;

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

// The console as it was found: its modes, its cursor and its attribute.
// Once only, whichever thread comes first.
void GiveBack() {
  if (Console.GivenBack.exchange(true)) return;
  if (Console.InputTaken) SetConsoleMode(Console.InputHandle, Console.InputMode);
  if (Console.OutputKept) {
    SetConsoleMode(Console.OutputHandle, Console.OutputMode);
    SetConsoleCursorInfo(Console.OutputHandle, &Console.Cursor);
    SetConsoleTextAttribute(Console.OutputHandle, Console.Attribute);
  }
}

// Runs on a thread of its own. A break only sets the flag and wakes a wait
// for a key; the program's thread acts on it.
BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    Break.store(true);
    if (BreakEvent) SetEvent(BreakEvent);
    return TRUE;
  }
  // Close, logoff and shutdown: the console is given back and the program
  // ends with 255.
  GiveBack();
  ExitProcess(255);
}

// A fault that ends the program still gives the console back.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS*) {
  GiveBack();
  return EXCEPTION_CONTINUE_SEARCH;
}

// The attribute of the cell under the cursor, which text is to start in.
uint8_t AttributeUnderCursor(HANDLE handle, const CONSOLE_SCREEN_BUFFER_INFO& info) {
  WORD attribute = info.wAttributes;
  DWORD read = 0;
  if (!ReadConsoleOutputAttribute(handle, &attribute, 1, info.dwCursorPosition, &read) || read != 1)
    attribute = info.wAttributes;
  return uint8_t(attribute & 0x7F);
}

bool SameRect(const SMALL_RECT& a, const SMALL_RECT& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// Draws what the screen taken has pending: the clear, the cells, the cursor.
// 0 or the error.
int FlushScreen(HANDLE handle) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handle, &info)) return int(GetLastError());
  const SMALL_RECT window = info.srWindow;
  // The window moved or changed its size since the last flush: what it shows
  // is not known, so all is drawn again.
  if (Out.Window.Right >= Out.Window.Left && !SameRect(window, Out.Window)) Resized.store(true);
  Out.Window = window;
  const SHORT left = window.Left, top = window.Top;
  if (Out.ClearPending) {
    Out.ClearPending = false;
    const DWORD width = DWORD(window.Right - window.Left + 1);
    for (SHORT y = window.Top; y <= window.Bottom; ++y) {
      DWORD done = 0;
      if (!FillConsoleOutputCharacterW(handle, L' ', width, COORD{left, y}, &done) ||
          !FillConsoleOutputAttribute(handle, Out.StartAttribute, width, COORD{left, y}, &done))
        return int(GetLastError());
    }
  }
  if (Out.Dirty.Right >= Out.Dirty.Left) {
    SMALL_RECT region = {SHORT(left + Out.Dirty.Left), SHORT(top + Out.Dirty.Top), SHORT(left + Out.Dirty.Right),
                         SHORT(top + Out.Dirty.Bottom)};
    const COORD from = {Out.Dirty.Left, Out.Dirty.Top};
    Out.Dirty = {80, 25, -1, -1};
    if (!WriteConsoleOutputW(handle, &Out.Cells[0][0], COORD{80, 25}, from, &region)) return int(GetLastError());
  }
  if (Out.CursorRow > 0) {
    const COORD at = {SHORT(left + Out.CursorColumn - 1), SHORT(top + Out.CursorRow - 1)};
    Out.CursorColumn = Out.CursorRow = 0;
    if (!SetConsoleCursorPosition(handle, at)) return int(GetLastError());
  }
  return 0;
}

// Sets the cursor's visibility, its size as it was found.
int FlushCursorShown(HANDLE handle) {
  if (Out.CursorShown < 0) return 0;
  CONSOLE_CURSOR_INFO cursor = Console.Cursor;
  cursor.bVisible = Out.CursorShown ? TRUE : FALSE;
  Out.CursorShown = -1;
  return SetConsoleCursorInfo(handle, &cursor) ? 0 : int(GetLastError());
}

}  // namespace

// A drive with no medium fails as DOS's did, with no dialog.
void HoldClosedStandardStreams() { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }

// A console whose screen buffer can be read takes the screen, in colour;
// text starts in the colours of the cell under its cursor.
ConsoleTraits ExamineConsole() {
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  Out.Console = IsConsole(handle);
  Out.Examined = true;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!Out.Console || !GetConsoleScreenBufferInfo(handle, &info)) return {false, false, 0x07};
  Out.Screen = true;
  Out.StartAttribute = AttributeUnderCursor(handle, info);
  if (!Console.OutputKept) {
    Console.OutputHandle = handle;
    Console.Attribute = info.wAttributes;
    GetConsoleMode(handle, &Console.OutputMode);
    if (!GetConsoleCursorInfo(handle, &Console.Cursor)) Console.Cursor = {25, TRUE};
    Console.OutputKept = true;
  }
  return {true, true, Out.StartAttribute};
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

void TakeConsoleScreen(bool colour) {
  if (!Out.Screen) return;
  Out.ScreenTaken = true;
  Out.Colour = colour;
  Out.ClearPending = true;
}

void ClearConsoleScreen() {
  if (Out.ScreenTaken) Out.ClearPending = true;
}

void PutConsoleCell(int column, int row, ConsoleCell cell) {
  if (!Out.ScreenTaken || column < 1 || column > 80 || row < 1 || row > 25) return;
  const windows::ConsoleCellWord word = windows::ConsoleCellOf(cell, Out.Colour, Out.StartAttribute);
  CHAR_INFO& at = Out.Cells[row - 1][column - 1];
  at.Char.UnicodeChar = wchar_t(word.Glyph);
  at.Attributes = word.Attribute;
  SMALL_RECT& dirty = Out.Dirty;
  const SHORT x = SHORT(column - 1), y = SHORT(row - 1);
  if (x < dirty.Left) dirty.Left = x;
  if (x > dirty.Right) dirty.Right = x;
  if (y < dirty.Top) dirty.Top = y;
  if (y > dirty.Bottom) dirty.Bottom = y;
}

void PlaceConsoleCursor(int column, int row) {
  if (!Out.ScreenTaken) return;
  Out.CursorColumn = column;
  Out.CursorRow = row;
}

void ShowConsoleCursor(bool shown) {
  if (Out.Screen) Out.CursorShown = shown ? 1 : 0;
}

int FlushConsole() {
  if (!Out.Examined) ExamineConsole();
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  std::string text;
  text.swap(Out.Pending);
  if (!text.empty()) {
    if (const int error = WriteAll(handle, Out.Console, text.data(), text.size())) return error;
  }
  if (Out.ScreenTaken) {
    if (const int error = FlushScreen(handle)) return error;
  }
  return Out.Screen ? FlushCursorShown(handle) : 0;
}

bool ReaderClosed(int error) { return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA; }

// The console's input: standard input where it is one, else the console's
// own (CONIN$). Processed input stays on, so that Ctrl-C stays a break;
// size changes come as records; the line editing that ReadConsoleInputW
// never sees is off.
void OpenKeyboard() {
  if (Console.InputTaken || !Out.Screen) return;
  HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!handle || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    handle = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    if (!GetConsoleMode(handle, &mode)) {
      CloseHandle(handle);
      return;
    }
  }
  Console.InputHandle = handle;
  Console.InputMode = mode;
  const DWORD taken = (mode | ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT) & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
  SetConsoleMode(handle, taken);
  Console.InputTaken = true;
}

bool HasKeyboard() { return Console.InputTaken; }

// Waits on the input and the break together; records that are no keys are
// taken and the wait goes on, a resize ends it for a repaint.
KeyRead WaitKey() {
  const HANDLE handles[2] = {Console.InputHandle, BreakEvent};
  for (;;) {
    const DWORD ready = WaitForMultipleObjects(BreakEvent ? 2 : 1, handles, FALSE, INFINITE);
    if (ready == WAIT_OBJECT_0 + 1) return KeyRead::Interrupted;
    if (ready != WAIT_OBJECT_0) return KeyRead::Ended;
    INPUT_RECORD record;
    DWORD read = 0;
    if (!ReadConsoleInputW(Console.InputHandle, &record, 1, &read)) return KeyRead::Ended;
    if (read == 0) continue;
    const bool down = record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown;
    const uint16_t key = record.EventType == KEY_EVENT ? record.Event.KeyEvent.wVirtualKeyCode : 0;
    switch (windows::MeaningOfRecord(record.EventType, down, key)) {
      case windows::InputMeaning::Key:
        return KeyRead::Key;
      case windows::InputMeaning::BufferSize:
        Resized.store(true);
        return KeyRead::Interrupted;
      case windows::InputMeaning::Nothing:
        break;
    }
  }
}

// Ctrl-C and Ctrl-Break are break requests; an inherited "Ctrl-C ignored"
// is undone first.
void InstallSignalHandlers(bool terminal) {
  if (!BreakEvent) BreakEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnControl, TRUE);
  if (terminal) SetUnhandledExceptionFilter(OnUnhandledException);
}

void PrepareSignalStack() {}

bool BreakRequested() { return Break.load(); }
bool TakeBreak() { return Break.exchange(false); }
bool SizeChanged() { return Resized.load(); }
bool TakeSizeChanged() { return Resized.exchange(false); }
bool RepaintNeeded() { return false; }
bool TakeRepaintNeeded() { return false; }

// The cursor stays where the screen left it, and what was drawn stays.
void GiveBackTerminal() { GiveBack(); }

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

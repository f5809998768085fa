// Terminal and plain renderings of the screen model.
//
// On a terminal the model is painted with cursor positioning and 16-colour SGR
// (with NO_COLOR, reverse video for light backgrounds and nothing else),
// sending only the cells that changed since the last paint, each as a written
// character so that every cell carries its colour. Paints are throttled so that
// a fast walk is not slowed by the terminal.
#include "platform/console/terminal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage/cp437.h"
#include "platform/host/files.h"
#include "platform/host/terminal_io.h"
#include "platform/console/screen.h"

namespace {

// About 30 paints a second: a walk rewrites its progress line far faster
// than anyone can read it, and the terminal would slow it down.
constexpr int64_t PaintIntervalNs = 33'000'000;

// What the renderings keep between calls. What the signal handlers need of it
// (screen taken, cursor hidden) is also told to the host.
struct TerminalOutput {
  OutputKind Kind = OutputKind::Plain;
  bool Colour = true;
  bool Silent = false;       // in-process tests read the model and want no output
  bool WriteFailed = false;  // nothing more is painted on the way out
  bool ScreenTaken = false;  // autowrap is off, the top-left cells are the model's
  bool CursorHidden = false;
  bool RepaintAll = true;
  // Everything a paint sends, so that it goes out in one write.
  std::string Pending;
  // What the terminal shows, so that a paint sends only the cells that changed.
  ScreenCell Painted[ScreenRows][ScreenColumns];
  int Columns = ScreenColumns, Rows = ScreenRows;  // the part of the model that fits
  int64_t LastPaintNs = 0;
  // Reading the clock costs more than a console operation: reading it once
  // every 64 of them saves 6 % of a walk on a terminal.
  unsigned OpsSinceClock = 0;
};

TerminalOutput Out;

void WriteOrFail(const char* data, size_t size) {
  const int error = host::WriteOutput(data, size);
  if (error == 0) return;
  Out.Pending.clear();
  Out.WriteFailed = true;
  // A reader that stopped early (`tav x | grep -q y`) is no error to tell.
  if (Out.Kind == OutputKind::Plain && host::ReaderClosed(error)) {
    FinishOutput();
    host::EndProcess(101);
  }
  EndWithRuntimeError(101, "cannot write the screen", error);
}

void ReadTerminalSize() {
  const host::TerminalSize size = host::ReadTerminalSize();
  Out.Columns = ScreenColumns;
  Out.Rows = ScreenRows;
  if (size.Columns > 0 && size.Rows > 0) {
    Out.Columns = size.Columns < ScreenColumns ? size.Columns : ScreenColumns;
    Out.Rows = size.Rows < ScreenRows ? size.Rows : ScreenRows;
  }
}

// A full repaint is due: the screen was just taken, or a handler saw the
// terminal resized or given back and taken again.
bool RepaintWanted() { return Out.RepaintAll || host::SizeChanged() || host::RepaintNeeded(); }

// CGA colour order to ANSI colour order.
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int n) {
  char text[12];
  const int length = std::snprintf(text, sizeof text, "%d", n);
  out.append(text, size_t(length));
}

// Without colour, a cell with a light background (green, cyan, brown, light
// grey) is shown in reverse video, so the bars stay visible on any theme.
bool HasLightBackground(uint8_t attr) {
  const int back = (attr >> 4) & 0x07;
  return back == 2 || back == 3 || back == 6 || back == 7;
}

// What a cell's attribute is sent as: cells of the same rendition need no
// new SGR between them.
int RenditionOf(uint8_t attr) { return Out.Colour ? attr & 0x7F : HasLightBackground(attr); }

void AppendRendition(std::string& out, int rendition) {
  if (!Out.Colour) {
    out += rendition ? "\x1b[7m" : "\x1b[0m";
    return;
  }
  if (rendition == 0x07) {
    out += "\x1b[0m";
    return;
  }
  const int fore = rendition & 0x0F, back = (rendition >> 4) & 0x07;
  out += "\x1b[0;";
  AppendNumber(out, fore < 8 ? 30 + AnsiColour[fore] : 90 + AnsiColour[fore - 8]);
  out += ';';
  AppendNumber(out, 40 + AnsiColour[back]);
  out += 'm';
}

void AppendMove(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

// Takes the rest of the key whose first byte was `first`: an escape sequence
// or the continuation bytes of a UTF-8 character, when they arrive with it.
void SwallowRestOfKey(unsigned char first) {
  constexpr int Moment = 30;
  unsigned char byte;
  if (first == 0x1B) {
    if (!host::KeyByteWithin(Moment, byte)) return;
    if (byte == 'O') {
      host::KeyByteWithin(Moment, byte);
    } else if (byte == '[') {
      while (host::KeyByteWithin(Moment, byte) && !(byte >= 0x40 && byte <= 0x7E)) {
      }
    }
    return;
  }
  int more = (first & 0xE0) == 0xC0 ? 1 : (first & 0xF0) == 0xE0 ? 2 : (first & 0xF8) == 0xF0 ? 3 : 0;
  while (more-- > 0 && host::KeyByteWithin(Moment, byte)) {
  }
}

}  // namespace

OutputKind CurrentOutput() { return Out.Kind; }

namespace {

// The value of the environment's entry `name`, "" when there is none.
std::string_view EnvironmentEntry(std::string_view name) {
  for (std::string_view entry : host::Environment())
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  return "";
}

}  // namespace

void RestoreTerminal() {
  Out.ScreenTaken = false;
  Out.CursorHidden = false;
  host::GiveBackTerminal();
}

void StartOutput() {
  Out.Silent = false;
  const std::string_view term = EnvironmentEntry("TERM");
  const bool smart = host::OutputIsTerminal() && !term.empty() && term != "dumb";
  Out.Kind = smart ? OutputKind::Terminal : OutputKind::Plain;
  Out.Colour = EnvironmentEntry("NO_COLOR").empty();
  host::InstallSignalHandlers(Out.Kind == OutputKind::Terminal);
}

void StartSilentOutput() {
  Out.Kind = OutputKind::Plain;
  Out.Silent = true;
}

void FlushOutput() {
  if (Out.Silent) Out.Pending.clear();
  if (Out.Pending.empty()) return;
  WriteOrFail(Out.Pending.data(), Out.Pending.size());
  Out.Pending.clear();
}

void EmitStreamed(std::string_view dosText) {
  for (char c : dosText) AppendGlyph(Out.Pending, uint8_t(c));
  FlushOutput();
}

void EmitStreamedLineEnd() {
  Out.Pending += Out.Kind == OutputKind::Terminal ? "\r\n" : "\n";
  FlushOutput();
}

void TakeScreen() {
  Out.ScreenTaken = true;
  host::NoteScreenTaken(true);
  ReadTerminalSize();
  Out.Pending += "\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
  Out.RepaintAll = true;
  PaintNow();
}

void ApplyCursorVisibility() {
  if (Out.Kind != OutputKind::Terminal) return;
  if (Screen.CursorHidden) host::OpenKeyboard();
  if (Out.CursorHidden == Screen.CursorHidden) return;
  Out.Pending += Screen.CursorHidden ? "\x1b[?25l" : "\x1b[?25h";
  Out.CursorHidden = Screen.CursorHidden;
  host::NoteCursorHidden(Out.CursorHidden);
  FlushOutput();
}

void PaintIfDue() {
  if (!Out.ScreenTaken) return;
  if (!RepaintWanted() && (++Out.OpsSinceClock & 63) != 0) return;
  const int64_t elapsed = host::MonotonicNs() - Out.LastPaintNs;
  if (elapsed >= PaintIntervalNs || RepaintWanted()) PaintNow();
}

void PaintNow() {
  if (!Out.ScreenTaken) return;
  Out.LastPaintNs = host::MonotonicNs();
  if (host::TakeSizeChanged()) {
    ReadTerminalSize();
    Out.Pending += "\x1b[0m\x1b[2J";
    Out.RepaintAll = true;
  }
  const bool retaken = host::TakeRepaintNeeded();
  const bool all = Out.RepaintAll || retaken;
  Out.RepaintAll = false;
  // Where the terminal's cursor and rendition are, so that a run of changed
  // cells needs one cursor move and one SGR, not one per cell.
  int atColumn = 0, atRow = 0, rendition = -1;
  for (int r = 0; r < Out.Rows; ++r) {
    for (int c = 0; c < Out.Columns; ++c) {
      const ScreenCell cell = CellAt(c + 1, r + 1);
      if (!all && cell == Out.Painted[r][c]) continue;
      Out.Painted[r][c] = cell;
      if (atRow != r + 1 || atColumn != c + 1) AppendMove(Out.Pending, c + 1, r + 1);
      if (RenditionOf(cell.Attr) != rendition) {
        rendition = RenditionOf(cell.Attr);
        AppendRendition(Out.Pending, rendition);
      }
      AppendGlyph(Out.Pending, cell.Char);
      atRow = r + 1;
      atColumn = c + 2 <= Out.Columns ? c + 2 : 0;
    }
  }
  if (Screen.CursorColumn <= Out.Columns && Screen.CursorRow <= Out.Rows)
    AppendMove(Out.Pending, Screen.CursorColumn, Screen.CursorRow);
  FlushOutput();
}

void WaitKeyFromTerminal() {
  PaintNow();
  if (!host::HasKeyboard()) return;
  for (;;) {
    if (host::BreakRequested()) return;
    if (RepaintWanted()) PaintNow();
    unsigned char byte;
    const host::KeyRead got = host::WaitKeyByte(byte);
    if (got == host::KeyRead::Interrupted) continue;
    if (got == host::KeyRead::Ended) return;
    SwallowRestOfKey(byte);
    return;
  }
}

void DumpPlainScreen() {
  for (const auto& row : Screen.Chars) {
    int end = ScreenColumns;
    while (end > 0 && (row[end - 1] == ' ' || row[end - 1] == 0)) --end;
    for (int c = 0; c < end; ++c) AppendGlyph(Out.Pending, row[c]);
    Out.Pending += '\n';
  }
  FlushOutput();
}

void EndWithRuntimeError(int code, const char* what, int error) {
  FinishOutput();
  // No allocation: this also reports running out of memory.
  char line[256];
  const int length = error == 0 ? std::snprintf(line, sizeof line, "tav: runtime error %d: %s\n", code, what)
                                  : std::snprintf(line, sizeof line, "tav: runtime error %d: %s: %s\n", code, what,
                                                  std::strerror(error));
  host::WriteError(line, length < 0 ? 0 : std::min(size_t(length), sizeof line - 1));
  host::EndProcess(code);
}

void FinishOutput() {
  if (!Out.WriteFailed) {
    if (Out.ScreenTaken) PaintNow();
    FlushOutput();
  }
  RestoreTerminal();
}

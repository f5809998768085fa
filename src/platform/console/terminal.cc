// Terminal and plain renderings of the screen model.
//
// On a screen console the host is handed the cells that changed since the
// last paint (with NO_COLOR, reverse video for light backgrounds and no
// colour), the cursor and the clears; how they are drawn is the host's. Paints
// are throttled so that a fast walk is not slowed by the terminal.
#include "platform/console/terminal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/host/console_io.h"
#include "platform/host/files.h"
#include "platform/host/terminal_io.h"
#include "platform/console/screen.h"

namespace {

// About 30 paints a second: a walk rewrites its progress line far faster
// than anyone can read it, and the terminal would slow it down.
constexpr int64_t PaintIntervalNs = 33'000'000;

// What the renderings keep between calls.
struct TerminalOutput {
  OutputKind Kind = OutputKind::Plain;
  bool Colour = true;
  bool Silent = false;       // in-process tests read the model and want no output
  bool WriteFailed = false;  // nothing more is painted on the way out
  bool ScreenTaken = false;  // the top-left cells are the model's
  bool CursorHidden = false;
  bool RepaintAll = true;
  // What the host shows, so that a paint hands it only the cells that changed.
  ScreenCell Painted[ScreenRows][ScreenColumns];
  int Columns = ScreenColumns, Rows = ScreenRows;  // the part of the model that fits
  int64_t LastPaintNs = 0;
  // Reading the clock costs more than a console operation: reading it once
  // every 64 of them saves 6 % of a walk on a terminal.
  unsigned OpsSinceClock = 0;
};

TerminalOutput Out;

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

// Without colour, a cell with a light background (green, cyan, brown, light
// grey) is shown in reverse video, so the bars stay visible on any theme.
bool HasLightBackground(uint8_t attr) {
  const int back = (attr >> 4) & 0x07;
  return back == 2 || back == 3 || back == 6 || back == 7;
}

host::ConsoleCell ShownCell(ScreenCell cell) {
  return {cell.Char, cell.Attr, !Out.Colour && HasLightBackground(cell.Attr)};
}

}  // namespace

OutputKind CurrentOutput() { return Out.Kind; }

namespace {

// The value of the environment's entry `name`, by the host's rule for names;
// "" when there is none.
std::string_view EnvironmentEntry(std::string_view name) {
  for (std::string_view entry : host::Environment()) {
    const size_t equals = entry.find('=');
    if (equals != std::string_view::npos && host::SameEnvironmentName(entry.substr(0, equals), name))
      return entry.substr(equals + 1);
  }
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
  const host::ConsoleTraits console = host::ExamineConsole();
  Out.Kind = console.TakesScreen ? OutputKind::Terminal : OutputKind::Plain;
  Out.Colour = console.TakesColour && EnvironmentEntry("NO_COLOR").empty();
  TextAttribute = console.StartAttribute & 0x7F;
  host::InstallSignalHandlers(Out.Kind == OutputKind::Terminal);
}

void StartSilentOutput() {
  Out.Kind = OutputKind::Plain;
  Out.Silent = true;
}

void FlushOutput() {
  const int error = host::FlushConsole();
  if (error == 0) return;
  Out.WriteFailed = true;
  // A reader that stopped early (`tav x | grep -q y`) is no error to tell.
  if (Out.Kind == OutputKind::Plain && host::ReaderClosed(error)) {
    FinishOutput();
    host::EndProcess(101);
  }
  EndWithRuntimeError(101, "cannot write the screen", error);
}

void EmitStreamed(std::string_view dosText) {
  if (Out.Silent) return;
  host::PutConsoleText(dosText);
  FlushOutput();
}

void EmitStreamedLineEnd() {
  if (Out.Silent) return;
  host::PutConsoleLineEnd();
  FlushOutput();
}

void TakeScreen() {
  Out.ScreenTaken = true;
  ReadTerminalSize();
  host::TakeConsoleScreen(Out.Colour);
  Out.RepaintAll = true;
  PaintNow();
}

void ApplyCursorVisibility() {
  if (Out.Kind != OutputKind::Terminal) return;
  if (Screen.CursorHidden) host::OpenKeyboard();
  if (Out.CursorHidden == Screen.CursorHidden) return;
  host::ShowConsoleCursor(!Screen.CursorHidden);
  Out.CursorHidden = Screen.CursorHidden;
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
    host::ClearConsoleScreen();
    Out.RepaintAll = true;
  }
  const bool retaken = host::TakeRepaintNeeded();
  const bool all = Out.RepaintAll || retaken;
  Out.RepaintAll = false;
  for (int r = 0; r < Out.Rows; ++r) {
    for (int c = 0; c < Out.Columns; ++c) {
      const ScreenCell cell = CellAt(c + 1, r + 1);
      if (!all && cell == Out.Painted[r][c]) continue;
      Out.Painted[r][c] = cell;
      host::PutConsoleCell(c + 1, r + 1, ShownCell(cell));
    }
  }
  if (Screen.CursorColumn <= Out.Columns && Screen.CursorRow <= Out.Rows)
    host::PlaceConsoleCursor(Screen.CursorColumn, Screen.CursorRow);
  FlushOutput();
}

void WaitKeyFromTerminal() {
  PaintNow();
  if (!host::HasKeyboard()) return;
  for (;;) {
    if (host::BreakRequested()) return;
    if (RepaintWanted()) PaintNow();
    if (host::WaitKey() != host::KeyRead::Interrupted) return;
  }
}

void DumpPlainScreen() {
  if (Out.Silent) return;
  for (const auto& row : Screen.Chars) {
    int end = ScreenColumns;
    while (end > 0 && (row[end - 1] == ' ' || row[end - 1] == 0)) --end;
    host::PutConsoleText(std::string_view(reinterpret_cast<const char*>(row), size_t(end)));
    host::PutConsoleLineEnd();
  }
  FlushOutput();
}

void EndWithRuntimeError(int code, const char* what, int error) {
  FinishOutput();
  // No allocation: this also reports running out of memory.
  char line[256];
  const int length = error == 0 ? std::snprintf(line, sizeof line, "tav: runtime error %d: %s\n", code, what)
                                  : std::snprintf(line, sizeof line, "tav: runtime error %d: %s: %s\n", code, what,
                                                  host::ErrorText(error));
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

// The console on a POSIX terminal: text and cells as UTF-8 glyphs, cursor
// moves and 16-colour SGR (ECMA-48), autowrap off while the screen is taken.
// Plain output is the same text without any escape sequence.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/codepage/cp437.h"
#include "platform/host/console_io.h"
#include "platform/host/posix/terminal_state.h"

namespace host {

namespace {

// Colour codes in CGA order mapped to ANSI order.
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct VtOutput {
  bool Screen = false;  // standard output takes the screen: line ends are CR LF
  bool Colour = true;
  // Everything gathered since the last flush, so that it goes out in one write.
  std::string Pending;
  // Where the terminal's cursor and rendition are after the cells written
  // since the last flush (0 and -1: not known), so that a run of cells needs
  // one cursor move and one SGR, not one per cell.
  int AtColumn = 0, AtRow = 0, Rendition = -1;
};

VtOutput Vt;

void AppendNumber(std::string& out, int n) {
  char text[12];
  const int length = std::snprintf(text, sizeof text, "%d", n);
  out.append(text, size_t(length));
}

void AppendMove(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

// What a cell is drawn with: cells of the same rendition need no new SGR
// between them. In colour the attribute (blink ignored), else reversed or not.
int RenditionOf(const ConsoleCell& cell) { return Vt.Colour ? cell.Attribute & 0x7F : cell.Reversed; }

void AppendRendition(std::string& out, int rendition) {
  if (!Vt.Colour) {
    out += rendition ? "\x1b[7m" : "\x1b[0m";
    return;
  }
  // 07h is the terminal's own colours, so that the screens fit its theme.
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

}  // namespace

ConsoleTraits ExamineConsole() {
  // A terminal that cannot place its cursor (TERM=dumb), or whose kind is not
  // known, is written to as a pipe is.
  const char* term = getenv("TERM");
  Vt.Screen = isatty(STDOUT_FILENO) && term != nullptr && *term != 0 && strcmp(term, "dumb") != 0;
  // Every terminal that places its cursor takes the 16 colours; its cell
  // colours cannot be read, so text starts in 07h.
  return {Vt.Screen, Vt.Screen, 0x07};
}

void PutConsoleText(std::string_view dosText) {
  for (char c : dosText) AppendGlyph(Vt.Pending, uint8_t(c));
}

void PutConsoleLineEnd() { Vt.Pending += Vt.Screen ? "\r\n" : "\n"; }

void TakeConsoleScreen(bool colour) {
  Vt.Colour = colour;
  NoteScreenTaken(true);
  Vt.Pending += "\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
}

void ClearConsoleScreen() { Vt.Pending += "\x1b[0m\x1b[2J"; }

void PutConsoleCell(int column, int row, ConsoleCell cell) {
  if (Vt.AtRow != row || Vt.AtColumn != column) AppendMove(Vt.Pending, column, row);
  const int rendition = RenditionOf(cell);
  if (rendition != Vt.Rendition) {
    Vt.Rendition = rendition;
    AppendRendition(Vt.Pending, rendition);
  }
  AppendGlyph(Vt.Pending, cell.Glyph);
  // After the terminal's last column the cursor stays where it is (autowrap
  // is off), but then no cell is drawn at column + 1 either.
  Vt.AtRow = row;
  Vt.AtColumn = column + 1;
}

void PlaceConsoleCursor(int column, int row) { AppendMove(Vt.Pending, column, row); }

void ShowConsoleCursor(bool shown) {
  Vt.Pending += shown ? "\x1b[?25h" : "\x1b[?25l";
  NoteCursorHidden(!shown);
}

int FlushConsole() {
  Vt.AtColumn = Vt.AtRow = 0;
  Vt.Rendition = -1;
  if (Vt.Pending.empty()) return 0;
  const int error = WriteOutput(Vt.Pending.data(), Vt.Pending.size());
  Vt.Pending.clear();
  return error;
}

}  // namespace host

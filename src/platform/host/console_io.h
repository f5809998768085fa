// What the console hands the host to show: plain text before the screen is
// the program's (and all of it on a plain output), then the screen's cells
// that changed, the cursor and clearing. The screen model, when to paint and
// which cells changed are the console's; how a cell, the cursor or a clear is
// drawn (escape sequences, console calls) is the host's.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

// What standard output is, as the host sees it at start.
struct ConsoleTraits {
  // A console whose screen the program may take and draw cells on, with a
  // cursor and a keyboard; else a plain output (a pipe, a file, a terminal
  // that cannot place its cursor), which takes text only.
  bool TakesScreen = false;
  // The screen shows colours.
  bool TakesColour = false;
  // The attribute text starts in: the colours of the console as it was found
  // where it can tell them, else light grey on black (07h).
  uint8_t StartAttribute = 0x07;
};
ConsoleTraits ExamineConsole();

// One cell of the screen as it is to be shown.
struct ConsoleCell {
  uint8_t Glyph = ' ';       // the CP437 character, drawn as its glyph (00h as a blank)
  uint8_t Attribute = 0x07;  // DOS colours: foreground bits 0-3, background 4-6; bit 7 ignored
  // Without colour: the cell stands out from the rest and is drawn in
  // reverse of the console's own colours.
  bool Reversed = false;
};

// Output is gathered by the host and goes out at FlushConsole, in one write
// where the host can; each call adds to what goes out, in order.

// Text at the console's own cursor in its own colours: CP437, every byte
// drawn as its glyph (no byte is a control character), then a line end.
void PutConsoleText(std::string_view dosText);
void PutConsoleLineEnd();

// A screen console only. The first clear: from now on the top-left cells of
// the screen are the program's, drawn with PutConsoleCell (in colour when
// `colour`, else each cell in the console's own colours or their reverse),
// and the screen is cleared. Until the terminal is given back, drawing the
// last cell of a row never wraps or scrolls.
void TakeConsoleScreen(bool colour);
// Clears the screen taken (its size changed: what it showed is gone).
void ClearConsoleScreen();
// Draws `cell` at `column`, `row` (from 1; within the console's size).
void PutConsoleCell(int column, int row, ConsoleCell cell);
// Places the cursor at `column`, `row` (from 1).
void PlaceConsoleCursor(int column, int row);
// Shows or hides the cursor; what is hidden is shown again when the terminal
// is given back.
void ShowConsoleCursor(bool shown);

// Sends what was gathered; 0 when it all went out, else the error number (to
// be told with ErrorText, or tested with ReaderClosed). What was gathered is
// dropped either way.
int FlushConsole();
// Whether a flush failed with `error` because the output's reader is gone
// (a pipe whose reader closed it).
bool ReaderClosed(int error);

// Opens the keyboard, once, and takes it (POSIX: raw mode on the controlling
// terminal, no echo, signals kept). Keys typed before stay queued.
void OpenKeyboard();
// Whether a keyboard was opened.
bool HasKeyboard();

enum class KeyRead {
  Key,          // one key was taken, whole (an arrow key is one key)
  Interrupted,  // a signal came first: ask again
  Ended,        // the keyboard is gone or failed
};
// Waits as long as it takes for one key and takes it.
KeyRead WaitKey();

}  // namespace host

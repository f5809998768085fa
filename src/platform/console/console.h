// The console: the text screen and keyboard the rest of the program writes to.
// Every write acts on the screen model (platform/screen.h). Before the first
// clear it also goes out as it is written; after it, the terminal is painted
// from the model only where the screen is whole (at a directory search, the
// wait and the end), and the plain output writes the model at the wait.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console/screen.h"

// Chooses the output and takes over the signals; called once at start.
void StartConsole();

void WriteText(std::string_view text);
void WriteText(char c);
void WriteInteger(int64_t value);
void WriteInteger(uint64_t value);
void WriteReal(long double value, int width, int decimals);
void WriteLineEnd();
void ClearScreen();
void ClearToLineEnd();
void MoveCursor(int column, int row);
void SetCellAttribute(int column, int row, uint8_t attribute);

// The cursor shape: a start line above the end line hides the cursor.
void SetCursorShape(uint16_t shape);
// Waits for one key press and takes it; returns at once without a terminal.
void ReadKeyboard();

// Paints the screen where it is whole: the idle paint of the directory
// searches. The resize and continue signals only mark the screen for a
// repaint, which is taken here or at the wait.
void PaintWhereWhole();
// Ends the program with a runtime error: the terminal given back and one line
// on standard error ("tav: runtime error CODE: WHAT[: the error's text]").
[[noreturn]] void EndWithError(int code, const char* what, int error);

// A pending Ctrl-C ends the program here: "^C", a line end, exit code 255.
void CheckBreak();

// Ends the program with `code`, the terminal given back as it was.
[[noreturn]] void ExitProgram(int code);

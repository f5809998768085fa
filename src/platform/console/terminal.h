// The two renderings of the screen model (a screen console, or plain text for
// pipes and dumb terminals) and the keyboard, over the host's console
// (platform/host/console_io.h).
#pragma once

#include <string_view>

enum class OutputKind { Plain, Terminal };

// The output chosen at start; Plain until then.
OutputKind CurrentOutput();

// Chooses the output as the host sees it and NO_COLOR, installs the handlers.
void StartOutput();
// Plain output that sends nothing, for in-process tests.
void StartSilentOutput();

// Text written before the screen is ours, at the terminal's own cursor.
void EmitStreamed(std::string_view dosText);
void EmitStreamedLineEnd();

// Terminal only: the first clear makes the top-left 80 x 25 cells ours.
void TakeScreen();
// Paints the changed cells when the last paint is old enough (or forced).
void PaintIfDue();
void PaintNow();
// Applies Screen.CursorHidden; hiding the cursor also takes the keyboard.
void ApplyCursorVisibility();
// Waits for one key from the host's keyboard; returns early on Ctrl-C.
void WaitKeyFromTerminal();
// Plain only: the whole screen as 25 lines of text.
void DumpPlainScreen();
// Paints what is pending and gives the terminal back as it was.
void FinishOutput();
// Gives the terminal back without painting; safe after a failed write.
void RestoreTerminal();
// Gives the terminal back, writes "tav: runtime error CODE: WHAT: <error>" on
// standard error (without ": <error>" when `error` is 0) and ends the program
// with CODE.
[[noreturn]] void EndWithRuntimeError(int code, const char* what, int error);
// Writes what is buffered; a failure ends the program with code 101.
void FlushOutput();

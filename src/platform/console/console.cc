// Console operations: the model first, then the chosen output.
#include "platform/console/console.h"

#include <string>

#include "platform/host/terminal_io.h"
#include "platform/console/real_text.h"
#include "platform/console/terminal.h"

namespace {

enum class Phase {
  Streamed,   // before the first clear: text goes out as it is written
  Owned,      // the screen is the model's
  AfterWait,  // plain output after the wait: text goes out as lines again
};

Phase CurrentPhase = Phase::Streamed;

// A text written on the screen and not yet followed by a line end or a clear:
// its line may still change (a longer name written before it shows through
// until the clear), so the screen is not painted meanwhile.
bool LineOpen = false;

// Puts the text in the model; before the screen is owned, it also goes out.
// An owned screen is painted only where it is whole: at a directory search
// (PaintWhereWhole), at the wait and at the end, never from inside a write.
void PutAndShowText(std::string_view text) {
  PutText(text);
  if (CurrentPhase == Phase::Owned) {
    LineOpen = true;
  } else {
    EmitStreamed(text);
  }
}

}  // namespace

void PaintWhereWhole() {
  if (CurrentPhase == Phase::Owned && !LineOpen) PaintIfDue();
}

void EndWithError(int code, const char* what, int error) { EndWithRuntimeError(code, what, error); }

void StartConsole() {
  StartSilentConsole();
  StartOutput();
}

void StartSilentConsole() {
  ResetScreenModel();
  CurrentPhase = Phase::Streamed;
  LineOpen = false;
  StartSilentOutput();
}

void CheckBreak() {
  if (!host::TakeBreak()) return;
  if (CurrentPhase == Phase::Owned && CurrentOutput() == OutputKind::Plain) {
    // The plain output shows nothing of the screen before the wait.
    CurrentPhase = Phase::AfterWait;
  }
  PutAndShowText("^C");
  WriteLineEnd();
  ExitProgram(255);
}

void WriteText(std::string_view text) {
  CheckBreak();
  PutAndShowText(text);
}

void WriteText(char c) { WriteText(std::string_view(&c, 1)); }

void WriteInteger(int64_t value) { WriteText(std::to_string(value)); }

void WriteInteger(uint64_t value) { WriteText(std::to_string(value)); }

void WriteReal(long double value, int width, int decimals) { WriteText(FormatReal(value, width, decimals)); }

void WriteLineEnd() {
  CheckBreak();
  PutLineEnd();
  LineOpen = false;
  if (CurrentPhase != Phase::Owned) EmitStreamedLineEnd();
}

void ClearScreen() {
  CheckBreak();
  BlankScreen();
  LineOpen = false;
  if (CurrentPhase == Phase::Streamed) {
    CurrentPhase = Phase::Owned;
    if (CurrentOutput() == OutputKind::Terminal) TakeScreen();
  }
}

void ClearToLineEnd() {
  CheckBreak();
  BlankToLineEnd();
  LineOpen = false;
}

void MoveCursor(int column, int row) { PlaceCursor(column, row); }

void SetCellAttribute(int column, int row, uint8_t attribute) { PutCellAttribute(column, row, attribute); }

void SetCursorShape(uint16_t shape) {
  Screen.CursorHidden = (shape >> 8) > (shape & 0xFF);
  // The cursor shows where the model has it: the screen is painted first,
  // when it is whole.
  if (CurrentPhase == Phase::Owned && !LineOpen) PaintNow();
  ApplyCursorVisibility();
}

void ReadKeyboard() {
  if (CurrentOutput() == OutputKind::Terminal) {
    WaitKeyFromTerminal();
    return;
  }
  if (CurrentPhase == Phase::Owned) {
    DumpPlainScreen();
    CurrentPhase = Phase::AfterWait;
  }
}

void ExitProgram(int code) {
  FinishOutput();
  host::EndProcess(code);
}

// Console operations: the model first, then the chosen output.
#include "platform/console/console.h"

#include <string>

#include "platform/host/terminal_io.h"
#include "platform/console/real_text.h"
#include "platform/console/terminal.h"
#include "platform/console/console_testing.h"

namespace {

enum class Phase {
  Streamed,   // before the first clear: text goes out as it is written
  Owned,      // the screen is the model's
  AfterWait,  // plain output after the wait: text goes out as lines again
};

// The console's record beside the screen model and the terminal's output:
// where the output stands. Each start begins it afresh.
struct ConsoleFlow {
  Phase Current = Phase::Streamed;
  // A text written on the screen and not yet followed by a line end or a
  // clear: its line may still change (a longer name written before it shows
  // through until the clear), so the screen is not painted meanwhile.
  bool LineOpen = false;
};

ConsoleFlow Flow;

// Puts the text in the model; before the screen is owned, it also goes out.
// An owned screen is painted only where it is whole: at a directory search
// (PaintWhereWhole), at the wait and at the end, never from inside a write.
void PutAndShowText(std::string_view text) {
  PutText(text);
  if (Flow.Current == Phase::Owned) {
    Flow.LineOpen = true;
  } else {
    EmitStreamed(text);
  }
}

}  // namespace

void PaintWhereWhole() {
  if (Flow.Current == Phase::Owned && !Flow.LineOpen) PaintIfDue();
}

void EndWithError(int code, const char* what, int error) { EndWithRuntimeError(code, what, error); }

void StartConsole() {
  host::HoldClosedStandardStreams();
  StartSilentConsole();
  StartOutput();
}

void StartSilentConsole() {
  ResetScreenModel();
  Flow = ConsoleFlow{};
  StartSilentOutput();
}

void CheckBreak() {
  if (!host::TakeBreak()) return;
  if (Flow.Current == Phase::Owned && CurrentOutput() == OutputKind::Plain) {
    // The plain output shows nothing of the screen before the wait.
    Flow.Current = Phase::AfterWait;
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
  Flow.LineOpen = false;
  if (Flow.Current != Phase::Owned) EmitStreamedLineEnd();
}

void ClearScreen() {
  CheckBreak();
  BlankScreen();
  Flow.LineOpen = false;
  if (Flow.Current == Phase::Streamed) {
    Flow.Current = Phase::Owned;
    if (CurrentOutput() == OutputKind::Terminal) TakeScreen();
  }
}

void ClearToLineEnd() {
  CheckBreak();
  BlankToLineEnd();
  Flow.LineOpen = false;
}

void MoveCursor(int column, int row) { PlaceCursor(column, row); }

void SetCellAttribute(int column, int row, uint8_t attribute) { PutCellAttribute(column, row, attribute); }

void SetCursorShape(uint16_t shape) {
  Screen.CursorHidden = (shape >> 8) > (shape & 0xFF);
  // The cursor shows where the model has it: the screen is painted first,
  // when it is whole.
  if (Flow.Current == Phase::Owned && !Flow.LineOpen) PaintNow();
  ApplyCursorVisibility();
}

void ReadKeyboard() {
  if (CurrentOutput() == OutputKind::Terminal) {
    WaitKeyFromTerminal();
    return;
  }
  if (Flow.Current == Phase::Owned) {
    DumpPlainScreen();
    Flow.Current = Phase::AfterWait;
  }
}

void ExitProgram(int code) {
  FinishOutput();
  host::EndProcess(code);
}

// Console operations: the model first, then the chosen output.
#include "platform/console.h"

#include <string>

#include "platform/host_terminal.h"
#include "platform/real_text.h"
#include "platform/service_hooks.h"
#include "platform/terminal.h"

namespace {

enum class Phase {
  Streamed,   // before the first clear: text goes out as it is written
  Owned,      // the screen is the model's
  AfterWait,  // plain output after the wait: text goes out as lines again
};

Phase CurrentPhase = Phase::Streamed;

// Puts the text in the model, then shows it as the phase wants.
void PutAndShowText(std::string_view text) {
  PutText(text);
  if (CurrentPhase == Phase::Owned) {
    PaintIfDue();
  } else {
    EmitStreamed(text);
  }
}

}  // namespace

void StartConsole() {
  StartSilentConsole();
  StartOutput();
}

void StartSilentConsole() {
  ResetScreenModel();
  CurrentPhase = Phase::Streamed;
  StartSilentOutput();
  ServiceHooks hooks;
  hooks.CheckBreak = CheckBreak;
  hooks.PaintIfIdle = PaintIfDue;
  hooks.EndWithRuntimeError = EndWithRuntimeError;
  RegisterServiceHooks(hooks);
}

void CheckBreak() {
  if (!HostTakeBreak()) return;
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
  if (CurrentPhase == Phase::Owned) {
    PaintIfDue();
  } else {
    EmitStreamedLineEnd();
  }
}

void ClearScreen() {
  CheckBreak();
  BlankScreen();
  if (CurrentPhase == Phase::Streamed) {
    CurrentPhase = Phase::Owned;
    if (CurrentOutput() == OutputKind::Terminal) TakeScreen();
  } else if (CurrentPhase == Phase::Owned) {
    PaintIfDue();
  }
}

void ClearToLineEnd() {
  CheckBreak();
  BlankToLineEnd();
  if (CurrentPhase == Phase::Owned) PaintIfDue();
}

void MoveCursor(int column, int row) {
  PlaceCursor(column, row);
  if (CurrentPhase == Phase::Owned) PaintIfDue();
}

void SetCellAttribute(int column, int row, uint8_t attribute) {
  PutCellAttribute(column, row, attribute);
  if (CurrentPhase == Phase::Owned) PaintIfDue();
}

void SetCursorShape(uint16_t shape) {
  Screen.CursorHidden = (shape >> 8) > (shape & 0xFF);
  if (CurrentPhase == Phase::Owned) PaintNow();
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
  HostEndProcess(code);
}

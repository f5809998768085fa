// The terminal of the fake machine: the text written and the cells drawn are
// recorded, keys are played back from a queue, and the flags that a real
// host's signal handlers set are set by the tests. The end of the process
// throws ProcessEnded.
#include <cstring>

#include "platform/codepage/cp437.h"
#include "platform/host/console_io.h"
#include "platform/host/fake/state.h"
#include "platform/host/terminal_io.h"

namespace host {

namespace {

fake::Terminal& Console() { return fake::Installed().Console; }

int Record(std::string& to, const char* data, size_t size) {
  fake::Terminal& console = Console();
  if (console.WriteFailure != 0) return console.WriteFailure;
  std::lock_guard<std::mutex> hold(console.Lock);
  to.append(data, size);
  return 0;
}

void BlankCells(fake::Terminal& console) {
  for (auto& row : console.Cells)
    for (host::ConsoleCell& cell : row) cell = host::ConsoleCell{};
  ++console.Clears;
}

bool Take(std::atomic<bool>& flag) { return flag.exchange(false); }

}  // namespace

// The fake's standard streams are always there.
void HoldClosedStandardStreams() {}

ConsoleTraits ExamineConsole() {
  const fake::Terminal& console = Console();
  return {console.TakesScreen, console.TakesScreen && console.TakesColour, console.StartAttribute};
}

TerminalSize ReadTerminalSize() { return Console().Size; }

int WriteError(const char* data, size_t size) { return Record(Console().Error, data, size); }

const char* ErrorText(int error) { return std::strerror(error); }

void PutConsoleText(std::string_view dosText) {
  for (char c : dosText) AppendGlyph(Console().PendingText, uint8_t(c));
}

void PutConsoleLineEnd() { Console().PendingText += '\n'; }

void TakeConsoleScreen(bool colour) {
  fake::Terminal& console = Console();
  console.ScreenTaken = true;
  console.Colour = colour;
  BlankCells(console);
}

void ClearConsoleScreen() { BlankCells(Console()); }

void PutConsoleCell(int column, int row, ConsoleCell cell) {
  fake::Terminal& console = Console();
  console.Cells[row - 1][column - 1] = cell;
  ++console.CellsDrawn;
}

void PlaceConsoleCursor(int column, int row) {
  fake::Terminal& console = Console();
  console.CursorColumn = column;
  console.CursorRow = row;
}

void ShowConsoleCursor(bool shown) { Console().CursorHidden = !shown; }

int FlushConsole() {
  fake::Terminal& console = Console();
  std::string text;
  text.swap(console.PendingText);
  if (text.empty()) return 0;
  return Record(console.Output, text.data(), text.size());
}

bool ReaderClosed(int error) { return error != 0 && error == Console().ReaderGoneError; }

void InstallSignalHandlers(bool terminal) {
  fake::Terminal& console = Console();
  console.HandlersInstalled = true;
  console.TerminalHandlers = terminal;
}

void PrepareSignalStack() {}

bool BreakRequested() { return Console().Break.load(); }
bool TakeBreak() {
  fake::Terminal& console = Console();
  if (console.BreakAfterChecks.load() >= 0 && console.BreakAfterChecks.fetch_sub(1) == 0) console.Break = true;
  return Take(console.Break);
}
bool SizeChanged() { return Console().SizeChanged.load(); }
bool TakeSizeChanged() { return Take(Console().SizeChanged); }
bool RepaintNeeded() { return Console().RepaintNeeded.load(); }
bool TakeRepaintNeeded() { return Take(Console().RepaintNeeded); }

void OpenKeyboard() {
  fake::Terminal& console = Console();
  if (console.KeyboardPresent) console.KeyboardOpen = true;
}

bool HasKeyboard() { return Console().KeyboardOpen; }

KeyRead WaitKey() {
  fake::Terminal& console = Console();
  std::lock_guard<std::mutex> hold(console.Lock);
  if (!console.Keys.empty()) {
    console.Keys.pop_front();
    return KeyRead::Key;
  }
  // Nothing more will be typed: a break request is the signal that would
  // have interrupted the wait, else the keyboard has ended.
  return console.Break.load() ? KeyRead::Interrupted : KeyRead::Ended;
}

void GiveBackTerminal() {
  fake::Terminal& console = Console();
  ++console.GivenBack;
  console.ScreenTaken = false;
  console.CursorHidden = false;
}

int64_t MonotonicNs() {
  fake::Terminal& console = Console();
  return console.ClockNs.fetch_add(console.ClockStepNs.load());
}

void EndProcess(int code) {
  Console().EndedWith = code;
  throw fake::ProcessEnded{code};
}

}  // namespace host

// The terminal of the fake machine: output and error are recorded, keys are
// played back from a queue, and the flags that a real host's signal handlers
// set are set by the tests. The end of the process throws ProcessEnded.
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

bool Take(std::atomic<bool>& flag) { return flag.exchange(false); }

}  // namespace

// The fake's standard streams are always there.
void HoldClosedStandardStreams() {}

bool OutputIsTerminal() { return Console().IsTerminal; }

TerminalSize ReadTerminalSize() { return Console().Size; }

int WriteOutput(const char* data, size_t size) { return Record(Console().Output, data, size); }

int WriteError(const char* data, size_t size) { return Record(Console().Error, data, size); }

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

void NoteScreenTaken(bool taken) { Console().ScreenTaken = taken; }
void NoteCursorHidden(bool hidden) { Console().CursorHidden = hidden; }

void OpenKeyboard() {
  fake::Terminal& console = Console();
  if (console.KeyboardPresent) console.KeyboardOpen = true;
}

bool HasKeyboard() { return Console().KeyboardOpen; }

KeyRead WaitKeyByte(unsigned char& byte) {
  fake::Terminal& console = Console();
  std::lock_guard<std::mutex> hold(console.Lock);
  if (!console.Keys.empty()) {
    byte = console.Keys.front();
    console.Keys.pop_front();
    return KeyRead::Byte;
  }
  // Nothing more will be typed: a break request is the signal that would
  // have interrupted the wait, else the keyboard has ended.
  return console.Break.load() ? KeyRead::Interrupted : KeyRead::Ended;
}

bool KeyByteWithin(int, unsigned char& byte) {
  fake::Terminal& console = Console();
  std::lock_guard<std::mutex> hold(console.Lock);
  if (console.Keys.empty()) return false;
  byte = console.Keys.front();
  console.Keys.pop_front();
  return true;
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

// What the DOS services need of the console without depending on it: the
// break check and the idle paint at every directory search, and the runtime
// error that ends the program when a file cannot be read. The console
// registers them when it starts.
#pragma once

struct ServiceHooks {
  void (*CheckBreak)() = nullptr;
  void (*PaintIfIdle)() = nullptr;
  // Must not return.
  void (*EndWithRuntimeError)(int code, const char* what, int error) = nullptr;
};

void RegisterServiceHooks(const ServiceHooks& hooks);

void CheckBreakInService();
void PaintWhileIdle();
// Ends the program even when no console has registered.
[[noreturn]] void FailWithRuntimeError(int code, const char* what, int error);

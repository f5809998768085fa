// What the DOS services keep for a run, in one object that the program owns
// and hands to them when it starts them: what they need of the console, and
// the state of each service. A test starts a fresh world and so starts afresh.
#pragma once

#include <memory>

// What the DOS services need of the console without depending on it: the
// break check and the idle paint at every directory search, and the runtime
// error that ends the program when a file cannot be read. They are called
// only on the program's own thread.
struct ConsoleCalls {
  void (*CheckBreak)() = nullptr;
  void (*PaintIfIdle)() = nullptr;
  // Must not return.
  void (*EndWithRuntimeError)(int code, const char* what, int error) = nullptr;
};

struct CommandLine;
struct DriveTable;
struct ListingMemory;
struct ReadAheadPool;
struct RunningSearchList;
struct TimePacker;

struct DosWorld {
  ConsoleCalls Console;
  // Each made by its service when it is first used.
  std::shared_ptr<CommandLine> Command;
  std::shared_ptr<DriveTable> Drives;
  std::shared_ptr<ListingMemory> Listings;
  std::shared_ptr<ReadAheadPool> ReadAhead;
  std::shared_ptr<RunningSearchList> Searches;
  std::shared_ptr<TimePacker> Times;
};

// Starts the DOS services afresh, with what they need of the console: the
// world of the run, which it owns and which they use from now on.
std::shared_ptr<DosWorld> StartDosServices(const ConsoleCalls& console);
// The world in use. Without one (a fuzzer, a test that starts none) the
// services use one of their own that has no console.
DosWorld& World();

// The part of the world that `T` is, made when first asked for.
template <typename T>
T& WorldPart(std::shared_ptr<T>& part) {
  if (!part) part = std::make_shared<T>();
  return *part;
}

// The console's calls, each a no-op where the world has none.
void CheckBreakInService();
void PaintWhileIdle();
// Ends the program even without a console.
[[noreturn]] void FailWithRuntimeError(int code, const char* what, int error);

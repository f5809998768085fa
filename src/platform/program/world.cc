#include "platform/program/world.h"

#include "platform/host/terminal_io.h"

namespace {

// The one reference to the run's world that the services keep: they are the
// DOS calls, whose signatures carry no context. It is never destroyed, so
// that records destroyed at the program's end still find a world.
std::shared_ptr<DosWorld>& InUse() {
  static auto* world = new std::shared_ptr<DosWorld>(std::make_shared<DosWorld>());
  return *world;
}

}  // namespace

std::shared_ptr<DosWorld> StartDosServices(const ConsoleCalls& console) {
  auto world = std::make_shared<DosWorld>();
  world->Console = console;
  InUse() = world;
  return world;
}

DosWorld& World() { return *InUse(); }

void CheckBreakInService() {
  if (auto check = World().Console.CheckBreak) check();
}

void PaintWhileIdle() {
  if (auto paint = World().Console.PaintIfIdle) paint();
}

void FailWithRuntimeError(int code, const char* what, int error) {
  if (auto end = World().Console.EndWithRuntimeError) end(code, what, error);
  host::EndProcess(code);
}

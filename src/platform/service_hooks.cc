/*
 * Holds the one registered set of hooks; null break and paint hooks are skipped, while an error
 * always ends the process, through _Exit if need be.
 */
#include "platform/service_hooks.h"

#include <cstdlib>

namespace {

ServiceHooks Registered;

}  // namespace

void RegisterServiceHooks(const ServiceHooks& hooks) { Registered = hooks; }

void CheckBreakInService() {
  if (Registered.CheckBreak) Registered.CheckBreak();
}

void PaintWhileIdle() {
  if (Registered.PaintIfIdle) Registered.PaintIfIdle();
}

void FailWithRuntimeError(int code, const char* what, int error) {
  if (Registered.EndWithRuntimeError) Registered.EndWithRuntimeError(code, what, error);
  std::_Exit(code);
}

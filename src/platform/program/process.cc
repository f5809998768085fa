// A deep stack, and memory that runs out.
#include "platform/program/process.h"

#include <memory>
#include <new>

#include "platform/host/files.h"
#include "platform/host/terminal_io.h"
#include "platform/program/world.h"

namespace {

constexpr int OutOfMemory = 203;
constexpr size_t ReserveBytes = 256 * 1024;
constexpr char OutOfMemoryLine[] = "tav: runtime error 203: out of memory\n";

// Memory kept back for the way out: when an allocation fails it is given up,
// so that the screen can still be painted and the terminal given back.
struct MemoryReserve {
  std::unique_ptr<char[]> Block;
  bool Spent = false;
};

MemoryReserve Reserve;

thread_local bool OnWorkerThread = false;

void OnOutOfMemory() {
  if (OnWorkerThread) throw std::bad_alloc();
  if (Reserve.Spent) {
    // Out of memory again on the way out: end without painting.
    host::GiveBackTerminal();
    host::WriteError(OutOfMemoryLine, sizeof OutOfMemoryLine - 1);
    host::EndProcess(OutOfMemory);
  }
  Reserve.Spent = true;
  Reserve.Block.reset();
  FailWithRuntimeError(OutOfMemory, "out of memory", 0);
}

}  // namespace

void StartMemoryGuard() {
  // Not written to: it costs address space, not memory, until it is given up.
  Reserve.Block.reset(new char[ReserveBytes]);
  std::set_new_handler(OnOutOfMemory);
}

void RunWithDeepStack(void (*body)()) { host::RunOnLargeStack(body); }

void MarkWorkerThread() { OnWorkerThread = true; }

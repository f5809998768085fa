// The program's body on a thread whose stack is reserved large and committed
// only as it is used. A walk recurses once a level, and the stack limit of the
// process (often 8 MB, and a hard limit cannot be raised) must not decide how
// deep a tree can be: memory does.
#include <algorithm>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include "platform/host/files.h"
#include "platform/host/terminal_io.h"

namespace host {

namespace {

// Reserved, not committed: only the pages a deep walk touches cost memory.
constexpr size_t LargestStack = size_t(64) << 30;
// Below this the thread is not worth it: the process's own stack serves.
constexpr size_t SmallestStack = size_t(16) << 20;
// Left inaccessible at the low end, so that an overflow faults.
constexpr size_t GuardBytes = 64 * 1024;

// What the program's thread starts with.
struct ProgramThread {
  void (*Body)() = nullptr;
  sigset_t Signals;  // the mask the body runs with: the process's own
};

ProgramThread Program;

void* RunBody(void*) {
  PrepareSignalStack();
  pthread_sigmask(SIG_SETMASK, &Program.Signals, nullptr);
  Program.Body();
  return nullptr;
}

// A quarter of the address space the process may have, so that the heap
// keeps the rest.
size_t WantedStack() {
  struct rlimit space {};
  if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return LargestStack;
  const size_t megabyte = size_t(1) << 20;
  return std::min<size_t>(LargestStack, space.rlim_cur / 4 / megabyte * megabyte);
}

// Without a thread of its own, the body's stack grows as far as the limits
// let it.
void RaiseStackLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const rlim_t wanted = rlim_t(1) << 30;
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
    setrlimit(RLIMIT_STACK, &limit);
  }
}

}  // namespace

void RunOnLargeStack(void (*body)()) {
  size_t size = WantedStack();
  void* base = MAP_FAILED;
  while (size >= SmallestStack) {
    base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base != MAP_FAILED) break;
    size /= 2;
  }
  if (base != MAP_FAILED) {
    mprotect(base, GuardBytes, PROT_NONE);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, base, size);
    // Every signal goes to the body's thread: Ctrl-C must interrupt its waits.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &Program.Signals);
    Program.Body = body;
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, RunBody, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    if (started) pthread_join(thread, nullptr);
    pthread_sigmask(SIG_SETMASK, &Program.Signals, nullptr);
    munmap(base, size);
    if (started) return;
  }
  RaiseStackLimit();
  body();
}

}  // namespace host

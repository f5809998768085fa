// Worker threads and futex words on Linux.
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/host/threads.h"

namespace host {

namespace {

// Enough for a directory read through a 64 KiB buffer and a sort.
constexpr size_t WorkerStack = size_t(1) << 20;

struct WorkerStart {
  void (*Body)(void*);
  void* Arg;
};

void* RunWorker(void* start) {
  const WorkerStart what = *static_cast<WorkerStart*>(start);
  delete static_cast<WorkerStart*>(start);
  what.Body(what.Arg);
  return nullptr;
}

long Futex(std::atomic<uint32_t>& word, int op, uint32_t value, const struct timespec* timeout) {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), op, value, timeout, nullptr, 0);
}

}  // namespace

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? unsigned(count) : 1;
}

unsigned WorkersThatFit(unsigned wanted) {
  struct rlimit space {};
  if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return wanted;
  mallopt(M_ARENA_MAX, 1);
  // The workers' stacks take at most a sixteenth of the space.
  const rlim_t fit = space.rlim_cur / 16 / WorkerStack;
  return fit < wanted ? unsigned(fit) : wanted;
}

bool StartWorker(void (*body)(void*), void* arg) {
  auto* start = new WorkerStart{body, arg};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, WorkerStack);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // The new thread inherits the mask: blocked from its first instruction.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, RunWorker, start) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  pthread_attr_destroy(&attributes);
  if (!started) delete start;
  return started;
}

void WaitWord(std::atomic<uint32_t>& word, uint32_t expected, int timeoutMs) {
  const struct timespec timeout = {timeoutMs / 1000, long(timeoutMs % 1000) * 1'000'000};
  Futex(word, FUTEX_WAIT_PRIVATE, expected, &timeout);
}

void WakeWord(std::atomic<uint32_t>& word) { Futex(word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr); }

}  // namespace host

// Worker threads and the words they sleep on, on Linux.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>

#include "platform/host/posix/own_directory.h"
#include "platform/host/threads.h"

namespace host {

namespace {

// Enough for a directory read and a sort.
constexpr size_t WorkerStack = size_t(1) << 20;

struct WorkerStart {
  void (*Body)(void*);
  void* Arg;
};

// A worker's working directory, once made its own, and the scan whose
// directory it is in (0 for none).
struct WorkingDirectory {
  bool Own = false;
  uint64_t In = 0;
};
thread_local WorkingDirectory Working;

void* RunWorker(void* start) {
  const WorkerStart what = *static_cast<WorkerStart*>(start);
  delete static_cast<WorkerStart*>(start);
  Working.Own = unshare(CLONE_FS) == 0;
  what.Body(what.Arg);
  return nullptr;
}

// Sleepers on words, by slots that the words whose addresses hash alike
// share: a wake may rouse the sleeper of another word, which WaitWord allows.
// Standard waits rather than a futex: a futex wake is a system call even when
// nobody sleeps, the common case (300 ns against 11 ns for this lock and
// notify), and a handover is no faster (25 us between idle cores, 3 us on one,
// either way).
struct alignas(64) WordSlot {
  std::mutex Lock;
  std::condition_variable Woken;
};

constexpr unsigned WordSlotBits = 6;

WordSlot& SlotOf(const std::atomic<uint32_t>& word) {
  // Never destroyed: a detached worker may still sleep in one at exit, and
  // destroying a condition variable waits for its sleepers.
  static WordSlot* const slots = new WordSlot[size_t(1) << WordSlotBits];
  return slots[(uint64_t(reinterpret_cast<uintptr_t>(&word)) >> 2) * 0x9E3779B97F4A7C15u >> (64 - WordSlotBits)];
}

}  // namespace

bool MoveThreadInto(int fd, uint64_t serial) {
  if (!Working.Own) return false;
  if (serial != 0 && Working.In == serial) return true;
  Working.In = 0;
  if (fchdir(fd) != 0) return false;
  Working.In = serial;
  return true;
}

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

int64_t ThreadCpuNs() {
  struct timespec used {};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0) return 0;
  return int64_t(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
}

// A signal does not cut the sleep short: a Ctrl-C is seen at the end of the
// nap.
void WaitWord(std::atomic<uint32_t>& word, uint32_t expected, int timeoutMs) {
  WordSlot& slot = SlotOf(word);
  std::unique_lock<std::mutex> lock(slot.Lock);
  if (word.load() == expected) slot.Woken.wait_for(lock, std::chrono::milliseconds(timeoutMs));
}

void WakeWord(std::atomic<uint32_t>& word) {
  WordSlot& slot = SlotOf(word);
  // The word was changed before: a sleeper that read it under the lock is by
  // now asleep, and one that did not will read the new value.
  { std::lock_guard<std::mutex> lock(slot.Lock); }
  slot.Woken.notify_all();
}

}  // namespace host

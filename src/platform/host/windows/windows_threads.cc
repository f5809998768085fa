// Worker threads on Windows: detached threads, words waited on with
// WaitOnAddress, and each thread's processor time from its cycle count.
#include <windows.h>

#include <algorithm>

#include "platform/host/terminal_io.h"
#include "platform/host/threads.h"

namespace host {

namespace {

struct WorkerStart {
  void (*Body)(void*);
  void* Arg;
};

DWORD WINAPI RunWorker(void* start) {
  const WorkerStart given = *static_cast<WorkerStart*>(start);
  delete static_cast<WorkerStart*>(start);
  given.Body(given.Arg);
  return 0;
}

// Cycles a nanosecond, measured once on the calling thread against the
// performance counter; 0 where the thread's cycles cannot be read.
double CyclesPerNs() {
  static const double rate = [] {
    ULONG64 first = 0, last = 0;
    if (!QueryThreadCycleTime(GetCurrentThread(), &first)) return 0.0;
    const int64_t start = MonotonicNs();
    while (MonotonicNs() - start < 2000000) {
    }
    const int64_t took = MonotonicNs() - start;
    if (!QueryThreadCycleTime(GetCurrentThread(), &last) || last <= first) return 0.0;
    return double(last - first) / double(took);
  }();
  return rate;
}

}  // namespace

unsigned UsableCores() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  return unsigned(std::max(1, __builtin_popcountll(uint64_t(process))));
}

// The address space of a 64-bit process holds any number of workers.
unsigned WorkersThatFit(unsigned wanted) { return wanted; }

bool StartWorker(void (*body)(void*), void* arg) {
  auto* start = new WorkerStart{body, arg};
  const HANDLE thread = CreateThread(nullptr, 0, RunWorker, start, 0, nullptr);
  if (!thread) {
    delete start;
    return false;
  }
  CloseHandle(thread);
  return true;
}

// The cycle count runs as the thread does, to the cycle, and is brought to
// nanoseconds by the rate measured once. GetThreadTimes, where cycles cannot
// be read, counts in scheduler ticks (15.6 ms by default): a short piece of
// work may read as none, and the pool then grows as for a wait.
int64_t ThreadCpuNs() {
  const double rate = CyclesPerNs();
  ULONG64 cycles = 0;
  if (rate > 0 && QueryThreadCycleTime(GetCurrentThread(), &cycles)) return int64_t(double(cycles) / rate);
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return int64_t(ticks(kernel) + ticks(user)) * 100;
}

void WaitWord(std::atomic<uint32_t>& word, uint32_t expected, int timeoutMs) {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a word is waited on in place");
  WaitOnAddress(reinterpret_cast<volatile void*>(&word), &expected, sizeof expected, DWORD(std::max(0, timeoutMs)));
}

void WakeWord(std::atomic<uint32_t>& word) { WakeByAddressAll(reinterpret_cast<void*>(&word)); }

}  // namespace host

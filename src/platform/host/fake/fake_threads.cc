// Worker threads and wake-up words on the fake machine: standard threads,
// joined when the machine goes, and one condition variable for every word.
// The fake has no signals, so a worker has nothing to block.
#include <algorithm>
#include <chrono>

#include "platform/host/fake/state.h"
#include "platform/host/terminal_io.h"
#include "platform/host/threads.h"

namespace host {

unsigned UsableCores() { return std::max(1u, fake::Installed().Cores); }

// The fake's threads wait on nothing but its locks: their time is all
// processor time, as the machine's clock tells it, so a pool never grows
// for waiting here.
int64_t ThreadCpuNs() { return MonotonicNs(); }

int64_t ConfiguredWorkers() { return fake::Installed().ConfiguredWorkers; }

unsigned WorkersThatFit(unsigned wanted) { return std::min(wanted, fake::Installed().WorkersThatFit); }

bool StartWorker(void (*body)(void*), void* arg) {
  fake::Machine& machine = fake::Installed();
  if (machine.RefuseWorkers) return false;
  std::lock_guard<std::mutex> hold(machine.WorkerLock);
  // The workers of earlier walks that have ended are joined now.
  for (auto it = machine.Workers.begin(); it != machine.Workers.end();) {
    if (it->Finished.load()) {
      it->Thread.join();
      it = machine.Workers.erase(it);
    } else {
      ++it;
    }
  }
  const auto running = std::count_if(machine.Workers.begin(), machine.Workers.end(),
                                     [](const fake::Worker& w) { return !w.Finished.load(); });
  if (size_t(running) >= machine.WorkerLimit) return false;
  fake::Worker& worker = machine.Workers.emplace_back();
  worker.Thread = std::thread([&worker, body, arg] {
    body(arg);
    worker.Finished.store(true);
  });
  machine.WorkersStarted.fetch_add(1);
  return true;
}

void WaitWord(std::atomic<uint32_t>& word, uint32_t expected, int timeoutMs) {
  fake::Machine& machine = fake::Installed();
  std::unique_lock<std::mutex> hold(machine.WakeLock);
  machine.Wake.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return word.load() != expected; });
}

void WakeWord(std::atomic<uint32_t>&) {
  fake::Machine& machine = fake::Installed();
  // Taken and released: a thread between its test of the word and its sleep
  // holds the lock, so the wake-up cannot fall in between.
  { std::lock_guard<std::mutex> hold(machine.WakeLock); }
  machine.Wake.notify_all();
}

}  // namespace host

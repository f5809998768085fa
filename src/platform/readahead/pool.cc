// The pool of workers: starting them with a walk, growing it while their work
// waits on the file system, and stopping them when the walk ends.
//
// Each worker holds a share of the pool (WorkerStart::Pool), so it is never
// freed while a worker may still run, even one that a file system keeps past
// the program's end.
//
// Its state: Tried, WorkersWanted, GrowTo and Workers are the walk's thread's
// only. Atomics: Stopping, Running, EnteredAttr, the growth's MostRunning,
// Growing, Grown, Shrunk, RecentEntryNs, EveryTaskWaits, and the sleepers'
// Activity and Sleepers. StopReadAhead clears the queue and the open list
// without the lock only once every worker has ended, each having counted
// itself out of Running after its last use of them. A worker the pool grows
// by is counted into Running by the thread that starts it, before that thread
// counts itself out, so Running is never 0 while one may still start.
#include <algorithm>
#include <new>

#include "platform/host/terminal_io.h"
#include "platform/program/process.h"
#include "platform/program/world.h"
#include "platform/readahead/ahead.h"
#include "platform/readahead/read_ahead_testing.h"

namespace ahead {

namespace {

constexpr unsigned MostWorkers = 64;
// How long a sleeping worker waits before it looks again, while a walk runs
// and after; how long a stop waits for the workers to end.
constexpr int WorkerNap = 50;
constexpr int IdleNap = 5000;
constexpr int StopWait = 1000;

// What a worker is started with: its share of the pool, which lives while
// the thread runs, and whether it is one the pool grew by.
struct WorkerStart {
  std::shared_ptr<ReadAheadPool> Pool;
  bool Grown = false;
};

void WorkerMain(void* arg);

bool StartOne(const std::shared_ptr<ReadAheadPool>& shared, bool grown) {
  ReadAheadPool& pool = *shared;
  pool.Running.fetch_add(1);
  auto* start = new (std::nothrow) WorkerStart{shared, grown};
  if (start && host::StartWorker(WorkerMain, start)) return true;
  delete start;
  pool.Running.fetch_sub(1);
  host::WakeWord(pool.Running);
  return false;
}

// Growth. Where a worker's work took far longer than the processor time it
// used, it waited, on the file system or the device, not on a processor: a
// thread blocked in a system call costs a stack and nothing of a processor,
// so while every worker is busy so, one more is started (one at a time, up to
// MostRunning), and a worker the pool grew by ends once its work no longer
// waits or it finds nothing to do. Latency is hidden so even where the other
// side serves one call at a time: calls queued for it keep it busy. The
// window bounds what all of them hold together.
constexpr int64_t WaitedNs = 100'000;  // more than this beside 4x the processor time
constexpr int WaitedShare = 4;

bool Waited(const ReadAheadPool& pool, int64_t wallNs, int64_t cpuNs) {
  return pool.EveryTaskWaits.load(std::memory_order_relaxed) || wallNs > WaitedShare * cpuNs + WaitedNs;
}

// Notes what one entry took in a worker's last work, as a running mean of
// the recent. Racing updates lose a sample, no more.
void NoteEntryTime(ReadAheadPool& pool, int64_t perEntryNs) {
  const int64_t recent = pool.RecentEntryNs.load(std::memory_order_relaxed);
  pool.RecentEntryNs.store(recent == 0 ? perEntryNs : recent + (perEntryNs - recent) / 8, std::memory_order_relaxed);
}

// A thread that waits for a processor looks as if it waited on the file
// system (its clock runs, its processor time does not): only entries that
// take as long as a round trip to a server do grow the pool, never those of
// a local disk on a busy machine.
constexpr int64_t RemoteEntryNs = 500'000;

void Grow(const std::shared_ptr<ReadAheadPool>& shared) {
  ReadAheadPool& pool = *shared;
  const bool slowEntries = pool.EveryTaskWaits.load(std::memory_order_relaxed) ||
                           pool.RecentEntryNs.load(std::memory_order_relaxed) > RemoteEntryNs;
  if (!slowEntries || pool.Sleepers.load() > 0 || pool.Stopping.load() ||
      pool.Running.load() >= pool.MostRunning.load() || pool.Growing.exchange(true))
    return;
  if (StartOne(shared, true)) {
    pool.Grown.fetch_add(1);
    return;
  }
  // No thread could be started (a limit of processes, or memory): the pool
  // stays as it is for the rest of the walk.
  pool.MostRunning.store(0);
  pool.Growing.store(false);
}

int64_t NowNs() { return host::MonotonicNs(); }

void WorkerMain(void* arg) {
  const std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(arg));
  ReadAheadPool& pool = *start->Pool;
  MarkWorkerThread();
  if (start->Grown) pool.Growing.store(false);
  AheadWorker worker(false);
  bool foundNone = false;
  // The thread's processor time costs a system call to read, where the clock
  // costs none: it is read only around work that may have waited, that is,
  // after work that took longer than any wait that counts.
  bool measure = true;
  while (!pool.Stopping.load()) {
    FreeReleased(pool);
    const uint32_t seen = pool.Activity.load();
    AheadWork work;
    if (TakeWork(pool, work)) {
      foundNone = false;
      const bool forced = pool.EveryTaskWaits.load(std::memory_order_relaxed);
      const int64_t wall = NowNs(), cpu = measure && !forced ? host::ThreadCpuNs() : 0;
      const uint32_t asked = DoWork(pool, std::move(work), worker, false);
      const int64_t took = NowNs() - wall;
      if (asked > 0) NoteEntryTime(pool, took / asked);
      bool waited = forced;
      if (!forced && took <= WaitedNs) {
        measure = false;  // it cannot have waited longer than it took
      } else if (!forced && !measure) {
        measure = true;  // measured from the next work on
        continue;
      } else if (!forced) {
        waited = Waited(pool, took, host::ThreadCpuNs() - cpu);
      }
      if (waited) Grow(start->Pool);
      else if (start->Grown) break;
      continue;
    }
    if (start->Grown && foundNone) break;
    foundNone = true;
    pool.Sleepers.fetch_add(1);
    // A stop asked for since `seen` was read must not wait for the nap's end.
    if (!pool.Stopping.load()) host::WaitWord(pool.Activity, seen, pool.WalkRunning.load() ? WorkerNap : IdleNap);
    pool.Sleepers.fetch_sub(1);
  }
  if (start->Grown && !pool.Stopping.load()) pool.Shrunk.fetch_add(1);
  // The last use of the pool but for the count: what it holds is the share.
  pool.Running.fetch_sub(1);
  host::WakeWord(pool.Running);
}

// As many as the user asked for, else one for each processor but one.
unsigned WantedWorkers(const ReadAheadPool& pool) {
  if (pool.WorkersWanted >= 0) return unsigned(pool.WorkersWanted);
  const int64_t configured = host::ConfiguredWorkers();
  if (configured >= 0) return unsigned(std::min<int64_t>(configured, MostWorkers));
  // The walk's own thread does tasks too: with one worker fewer than the
  // processors, no thread waits for a processor.
  const unsigned cores = host::UsableCores();
  return cores <= 1 ? 0 : std::min(cores - 1, MostWorkers);
}

// How many workers may run as the pool grows: as many as it starts with where
// the user gave a number; else MostWorkers, as many as fit.
unsigned GrowthBound(const ReadAheadPool& pool, unsigned wanted) {
  if (pool.WorkersWanted >= 0) return std::max<unsigned>(wanted, unsigned(std::max(pool.GrowTo, 0)));
  if (host::ConfiguredWorkers() >= 0) return wanted;
  return std::max(wanted, host::WorkersThatFit(MostWorkers));
}

}  // namespace

// The run's pool, for the walk's calls that name no directory.
std::shared_ptr<ReadAheadPool>& PoolOfWorld() {
  std::shared_ptr<ReadAheadPool>& pool = World().ReadAhead;
  WorldPart(pool);
  return pool;
}

bool StartPool(const std::shared_ptr<ReadAheadPool>& shared) {
  ReadAheadPool& pool = *shared;
  if (pool.Tried) return pool.Workers > 0;
  pool.Tried = true;
  const unsigned wanted = host::WorkersThatFit(WantedWorkers(pool));
  if (wanted == 0) return false;
  host::PrepareForScans();
  pool.ScanBudget = int64_t(host::ReserveScanDescriptors(MostScans));
  // A directory read ahead holds its descriptor until the walk is done with
  // it: fewer than a few leave no room to read anything ahead.
  if (pool.ScanBudget < 4) return false;
  pool.MostRunning.store(std::min(GrowthBound(pool, wanted), MostWorkers));
  pool.Grown.store(0);
  pool.Shrunk.store(0);
  pool.RecentEntryNs.store(0);
  for (unsigned i = 0; i < wanted; ++i)
    if (StartOne(shared, false)) ++pool.Workers;
  return pool.Workers > 0;
}

}  // namespace ahead

using namespace ahead;

// Once no worker holds the pool, none runs: what was queued and what the walk
// gave back after the workers stopped go with it, while the rest of the pool
// is still whole.
ReadAheadPool::~ReadAheadPool() {
  FreeReleased(*this);
  Queue.clear();
  Open.clear();
}

void StopReadAhead() {
  ReadAheadPool& pool = *PoolOfWorld();
  pool.Stopping.store(true);
  // A worker is at most one task from its end; one that a file system keeps
  // waiting for longer is left to the end of the program (it holds the pool),
  // and none starts again for the rest of the run.
  for (int waited = 0; pool.Running.load() > 0; waited += WalkNap) {
    if (waited >= StopWait) {
      pool.Workers = 0;
      // What the workers hold is theirs to close; the rest of the budget
      // goes back to the walk's own directories.
      host::ReserveScanDescriptors(0);
      return;
    }
    WakeWorkers(pool);
    const uint32_t running = pool.Running.load();
    if (running > 0) host::WaitWord(pool.Running, running, WalkNap);
  }
  FreeReleased(pool);
  pool.Queue.clear();
  // Slices left with entries unclaimed (the walk ended before it needed
  // them) go with their directories, and their room with them.
  pool.Open.clear();
  pool.Growing.store(false);
  pool.Stopping.store(false);
  pool.Workers = 0;
  pool.Tried = false;
  host::ReserveScanDescriptors(0);
}

unsigned ReadAheadWorkers() { return PoolOfWorld()->Workers; }

void UseReadAheadWorkers(int count) {
  StopReadAhead();
  ReadAheadPool& pool = *PoolOfWorld();
  pool.WorkersWanted = count;
  pool.GrowTo = -1;
  pool.EveryTaskWaits.store(false);
}

void UseGrowingReadAhead(int count, int most, bool everyTaskWaits) {
  UseReadAheadWorkers(count);
  ReadAheadPool& pool = *PoolOfWorld();
  pool.GrowTo = most;
  pool.EveryTaskWaits.store(everyTaskWaits);
}

ReadAheadGrowth GrowthOfReadAhead() {
  const ReadAheadPool& pool = *PoolOfWorld();
  return {pool.Grown.load(), pool.Shrunk.load()};
}

ReadAheadHeld HeldAhead() {
  const ReadAheadPool& pool = *PoolOfWorld();
  return {pool.NamesAhead.load(), pool.FactsAhead.load(), pool.Scans.load()};
}
